/*
 * Answers ClockRead and ProcessorYield from memory, so that a test decides how time passes. A
 * reading comes from the simulated time while a simulation is on, otherwise from the next script
 * entry, and after the script from the last reading plus one millisecond. Yields move the
 * simulated time, may sleep, and are counted. The counts are interlocked, but the script and
 * settings are plain variables, so set them before another thread reads the clock.
 */
#include "fake_clock.h"

#include "generator/clock.h"

namespace {

const uint64_t kSimulationStartNs = 1700000000ull * 1000000000ull;

std::vector<ClockReading> Script;
size_t Next = 0;
ClockReading Last = {1700000000, 0};
volatile LONG Reads = 0;
volatile LONG ReadsAfterStop = 0;
volatile LONG Yields = 0;
DWORD YieldDelayMs = 0;
HANDLE Stop = nullptr;

bool Simulating = false;
uint64_t TickNs = 0;
uint64_t YieldNs = 0;
uint64_t SimulatedNs = 0;

}  // namespace

void FakeClockScript(const std::vector<ClockReading> &readings) {
  Script = readings;
  Next = 0;
  Simulating = false;
}

LONG FakeClockReads() { return InterlockedCompareExchange(&Reads, 0, 0); }
LONG FakeYields() { return InterlockedCompareExchange(&Yields, 0, 0); }

void FakeClockWatch(HANDLE stop) { Stop = stop; }

LONG FakeClockReadsAfterStop() { return InterlockedCompareExchange(&ReadsAfterStop, 0, 0); }

void FakeYieldDelay(DWORD milliseconds) { YieldDelayMs = milliseconds; }

void FakeClockSimulateWindows(uint64_t tickNs, uint64_t yieldNs) {
  Simulating = true;
  TickNs = tickNs;
  YieldNs = yieldNs;
  SimulatedNs = 0;
}

void FakeClockAdvance(uint64_t ns) { SimulatedNs += ns; }

uint64_t FakeClockSimulatedNs() { return SimulatedNs; }

void ClockRead(uint32_t *seconds, uint32_t *milliseconds) {
  if (Simulating) {
    uint64_t now = kSimulationStartNs + SimulatedNs;
    // tickNs must not be 0. With a tick of 15625000 and 20 ms simulated, the reading is 15 ms past
    // the start second.
    now -= now % TickNs;
    Last.seconds = (uint32_t)(now / 1000000000ull);
    Last.milliseconds = (uint32_t)(now / 1000000ull % 1000);
  } else if (Next < Script.size()) {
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

void ProcessorYield(void) {
  if (Simulating) SimulatedNs += YieldNs;
  if (YieldDelayMs != 0) Sleep(YieldDelayMs);
  InterlockedIncrement(&Yields);
}
