// The gatherer's pause as its test program sees it: the gatherer's source
// is compiled there with observed_pause_forced.h forced in before its
// first line, so that its WaitForMultipleObjects, the wait of its pause,
// is GathererWait, which counts the waits under way and waits as the
// platform's call does. A test then sees the gatherer rest in its pause
// without guessing how long a pass lasts.
#ifndef HAVLO_TESTS_GENERATOR_OBSERVED_PAUSE_H
#define HAVLO_TESTS_GENERATOR_OBSERVED_PAUSE_H

#include <windows.h>

DWORD WINAPI GathererWait(DWORD count, const HANDLE *handles, BOOL all, DWORD milliseconds);

// The gatherer's waits under way (any thread may ask): 1 while it rests.
LONG GathererWaitsUnderWay(void);

#endif
