// The wall clock from the system time, the high-resolution counter, the
// time-stamp counter, the tick count and the yield by Sleep(0). See
// clock.h.
#include "generator/clock.h"

#include <windows.h>
#include <intrin.h>

namespace {
// 100-ns intervals from 1 January 1601 to 1 January 1970.
const uint64_t kUnixEpochInFileTime = 116444736000000000ull;
}  // namespace

/* see clock.h */
void ClockRead(uint32_t *seconds, uint32_t *milliseconds) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t ticks = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
  uint64_t sinceEpoch = ticks - kUnixEpochInFileTime;
  *seconds = (uint32_t)(sinceEpoch / 10000000);
  *milliseconds = (uint32_t)(sinceEpoch / 10000 % 1000);
}

/* see clock.h */
uint64_t HighResolutionCount(void) {
  LARGE_INTEGER count;
  if (!QueryPerformanceCounter(&count)) return 0;
  return (uint64_t)count.QuadPart;
}

/* see clock.h */
uint64_t HighResolutionFrequency(void) {
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0;
  return (uint64_t)frequency.QuadPart;
}

/* see clock.h */
uint64_t CycleCount(void) { return __rdtsc(); }

/* see clock.h */
int CycleCountInvariant(void) {
  // -1 until asked: the answer does not change while the system runs, and
  // cpuid is costly under a hypervisor.
  static int invariant = -1;
  if (invariant < 0) {
    int registers[4];
    __cpuid(registers, (int)0x80000000u);
    invariant = 0;
    if ((unsigned)registers[0] >= 0x80000007u) {
      __cpuid(registers, (int)0x80000007u);
      invariant = (registers[3] >> 8) & 1;
    }
  }
  return invariant;
}

/* see clock.h */
uint32_t MillisecondTicks(void) { return GetTickCount(); }

/* see clock.h */
void ProcessorYield(void) { Sleep(0); }
