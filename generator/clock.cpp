// The wall clock from the system time, the yield by Sleep(0). See clock.h.
#include "generator/clock.h"

#include <windows.h>

namespace {
// 100-ns intervals from 1 January 1601 to 1 January 1970.
const uint64_t kUnixEpochInFileTime = 116444736000000000ull;
}  // namespace

void ClockRead(uint32_t *seconds, uint32_t *milliseconds) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t ticks = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
  uint64_t sinceEpoch = ticks - kUnixEpochInFileTime;
  *seconds = (uint32_t)(sinceEpoch / 10000000);
  *milliseconds = (uint32_t)(sinceEpoch / 10000 % 1000);
}

/* see clock.h */
void ProcessorYield(void) { Sleep(0); }
