// A scripted wall clock for tests, linked in place of generator/clock.cpp:
// readings come from a script, then go on one millisecond apart.
#ifndef HAVLO_TESTS_GENERATOR_FAKE_CLOCK_H
#define HAVLO_TESTS_GENERATOR_FAKE_CLOCK_H

#include <windows.h>
#include <stdint.h>

#include <vector>

struct ClockReading {
  uint32_t seconds;
  uint32_t milliseconds;
};

void FakeClockScript(const std::vector<ClockReading> &readings);
// Readings taken so far (any thread may ask).
LONG FakeClockReads();
// Readings taken after stop was signalled, counting from when it was set.
void FakeClockWatch(HANDLE stop);
LONG FakeClockReadsAfterStop();

#endif
