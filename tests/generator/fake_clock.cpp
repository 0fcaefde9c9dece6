#include "fake_clock.h"

#include "generator/clock.h"

namespace {

std::vector<ClockReading> Script;
size_t Next = 0;
ClockReading Last = {1700000000, 0};
volatile LONG Reads = 0;
volatile LONG ReadsAfterStop = 0;
HANDLE Stop = nullptr;

}  // namespace

void FakeClockScript(const std::vector<ClockReading> &readings) {
  Script = readings;
  Next = 0;
}

LONG FakeClockReads() { return InterlockedCompareExchange(&Reads, 0, 0); }

void FakeClockWatch(HANDLE stop) { Stop = stop; }

LONG FakeClockReadsAfterStop() { return InterlockedCompareExchange(&ReadsAfterStop, 0, 0); }

void ClockRead(uint32_t *seconds, uint32_t *milliseconds) {
  if (Next < Script.size()) {
    Last = Script[Next++];
  } else if (++Last.milliseconds == 1000) {
    Last.milliseconds = 0;
    Last.seconds++;
  }
  *seconds = Last.seconds;
  *milliseconds = Last.milliseconds;
  InterlockedIncrement(&Reads);
  if (Stop != nullptr && WaitForSingleObject(Stop, 0) == WAIT_OBJECT_0) {
    InterlockedIncrement(&ReadsAfterStop);
  }
}
