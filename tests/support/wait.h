// The one bounded wait for a state that no event announces.
#ifndef HAVLO_TESTS_SUPPORT_WAIT_H
#define HAVLO_TESTS_SUPPORT_WAIT_H

#include <windows.h>

#include "tests/support/bounds.h"

// Looks whether condition() holds, every pollMs, for at most milliseconds;
// returns whether it held (it is looked at once more when the time is up).
template <typename Condition>
bool WaitUntil(Condition condition, DWORD milliseconds = TEST_SETTLE_MS,
               DWORD pollMs = TEST_POLL_MS) {
  DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start >= milliseconds) return condition();
    Sleep(pollMs);
  }
}

#endif
