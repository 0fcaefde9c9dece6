// The real clock (generator/clock.cpp), which every other test program
// replaces with a stand-in, against the platform's own readings.
#include <gtest/gtest.h>

#include <windows.h>

#include "generator/clock.h"

namespace {

// Milliseconds since 1970 by GetSystemTime, which Windows rounds down to
// whole milliseconds.
uint64_t SystemMilliseconds() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME file;
  EXPECT_TRUE(SystemTimeToFileTime(&now, &file));
  uint64_t ticks = ((uint64_t)file.dwHighDateTime << 32) | file.dwLowDateTime;
  const uint64_t kUnixEpochInFileTime = 116444736000000000ull;
  return (ticks - kUnixEpochInFileTime) / 10000;
}

// Seconds and milliseconds as the system time reads them between two
// readings of GetSystemTime: a reading in other units (100-microsecond
// steps for milliseconds) falls outside at once. Several readings, so
// that one that agrees by chance cannot pass for all.
TEST(Clock, ReadsTheSystemTimeInSecondsAndMilliseconds) {
  for (int i = 0; i < 20; i++) {
    uint64_t before = SystemMilliseconds();
    uint32_t seconds, milliseconds;
    ClockRead(&seconds, &milliseconds);
    uint64_t after = SystemMilliseconds();
    ASSERT_LT(milliseconds, 1000u);
    uint64_t read = (uint64_t)seconds * 1000u + milliseconds;
    ASSERT_LE(before, read) << "reading " << i;
    ASSERT_LE(read, after) << "reading " << i;
  }
}

// The high-resolution counter moves at its frequency, and the
// time-stamp counter, where it is invariant, moves too.
TEST(Clock, CountersMoveForward) {
  uint64_t frequency = HighResolutionFrequency();
  ASSERT_GT(frequency, 0u);
  uint64_t count = HighResolutionCount(), cycles = CycleCount();
  DWORD started = GetTickCount();
  while (HighResolutionCount() == count && GetTickCount() - started < 1000) {
  }
  EXPECT_GT(HighResolutionCount(), count);
  if (CycleCountInvariant()) {
    EXPECT_GT(CycleCount(), cycles);
  }
}

}  // namespace
