// Polling for a state that no event announces, with a bound.
#ifndef HAVLO_TESTS_GENERATOR_WAIT_UNTIL_H
#define HAVLO_TESTS_GENERATOR_WAIT_UNTIL_H

#include <windows.h>

// Polls until condition() holds, for at most milliseconds; returns whether
// it did.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD milliseconds = 30000) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(1);
  }
  return true;
}

#endif
