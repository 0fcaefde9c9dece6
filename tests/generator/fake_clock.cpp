/*
 * Serves the clock, counter and yield calls from state that a test sets up first. In a simulation,
 * yields, time-stamp readings and FakeClockAdvance move one SimulatedNs, from which the clock and
 * both counters are read. Otherwise each of the three takes the next entry of its own script and,
 * past its end, goes on by its own rule. Only the totals of readings and yields are interlocked,
 * so set the rest while no other thread reads.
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
uint64_t JitterNs = 0;
uint32_t JitterState = 1;
uint64_t SimulatedNs = 0;

std::vector<uint64_t> CountScript;
size_t NextCount = 0;
uint64_t LastCount = 0;
std::vector<uint64_t> CountReadings;
uint32_t WanderState = 0;
uint32_t CycleWanderState = 0;
uint64_t LastCycles = 0;
std::vector<uint64_t> CycleScript;
size_t NextCycles = 0;
std::vector<uint64_t> CycleReadings;
bool CyclesInvariant = true;
uint64_t WorkloadNs = 0;
uint64_t WorkloadSpreadNs = 0;

// xorshift32: a seeded stream, the same for the same seed.
uint32_t NextRandom(uint32_t *state) {
  // Zero maps to zero and a nonzero state never does, so a seed of 0 has to be replaced or left
  // out by the caller, and a running wander never stops by itself.
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

// A normal deviate of mean 0 and deviation 1, near enough: the sum of
// twelve even draws in [0, 1), less 6.
double NextNormal(uint32_t *state) {
  double sum = 0;
  // The top 24 bits over 2^24 give a draw below 1. Twelve such draws have mean 6 and variance 12 *
  // 1/12 = 1.
  for (int i = 0; i < 12; i++) sum += (double)(NextRandom(state) >> 8) / 16777216.0;
  return sum - 6.0;
}

}  // namespace

void FakeClockReset(void) {
  // Ends a simulation and clears scripts and recorded readings, but leaves Last and the wander
  // alone, so these are reset separately below.
  FakeClockScript({});
  Last = {1700000000, 0};
  InterlockedExchange(&Reads, 0);
  InterlockedExchange(&ReadsAfterStop, 0);
  InterlockedExchange(&Yields, 0);
  YieldDelayMs = 0;
  Stop = nullptr;
  WanderState = 0;
  CycleWanderState = 0;
  CyclesInvariant = true;
}

// Last is kept: after a script that ended at 102.250, an empty one goes on with 102.251.
void FakeClockScript(const std::vector<ClockReading> &readings, const std::vector<uint64_t> &counts,
                     const std::vector<uint64_t> &cycles) {
  CycleScript = cycles;
  NextCycles = 0;
  CycleReadings.clear();
  Script = readings;
  Next = 0;
  Simulating = false;
  CountScript = counts;
  NextCount = 0;
  LastCount = 0;
  LastCycles = 0;
  CountReadings.clear();
}

const std::vector<uint64_t> &FakeCounterReadings() { return CountReadings; }

void FakeCounterWander(uint32_t seed) {
  WanderState = seed;
  // The xor gives the two counters different streams from one seed; 0 stays 0 so that it stops
  // both.
  CycleWanderState = seed != 0 ? seed ^ 0x5bd1e995u : 0;
}

void FakeCyclesInvariant(bool invariant) { CyclesInvariant = invariant; }

const std::vector<uint64_t> &FakeCycleReadings() { return CycleReadings; }

LONG FakeClockReads() { return InterlockedCompareExchange(&Reads, 0, 0); }
LONG FakeYields() { return InterlockedCompareExchange(&Yields, 0, 0); }

void FakeClockWatch(HANDLE stop) { Stop = stop; }

LONG FakeClockReadsAfterStop() { return InterlockedCompareExchange(&ReadsAfterStop, 0, 0); }

void FakeYieldDelay(DWORD milliseconds) { YieldDelayMs = milliseconds; }

void FakeClockSimulateWindows(uint64_t tickNs, uint64_t yieldNs, uint64_t jitterNs, uint32_t seed,
                              uint64_t workloadNs, uint64_t workloadSpreadNs) {
  Simulating = true;
  WorkloadNs = workloadNs;
  WorkloadSpreadNs = workloadSpreadNs;
  TickNs = tickNs;
  YieldNs = yieldNs;
  JitterNs = jitterNs;
  JitterState = seed != 0 ? seed : 1;
  SimulatedNs = 0;
  CountReadings.clear();
}

void FakeClockAdvance(uint64_t ns) { SimulatedNs += ns; }

uint64_t FakeClockSimulatedNs() { return SimulatedNs; }

void ClockRead(uint32_t *seconds, uint32_t *milliseconds) {
  if (Simulating) {
    uint64_t now = kSimulationStartNs + SimulatedNs;
    // TickNs must not be 0. With ticks of 15625000 ns, 20 ms into the simulation is rounded down
    // to 15.625 ms and read as 15 milliseconds.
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
  // The zero timeout only polls. A successful wait would use up the signal of an auto-reset event,
  // so stop has to be a manual-reset one.
  if (Stop != nullptr && WaitForSingleObject(Stop, 0) == WAIT_OBJECT_0) {
    InterlockedIncrement(&ReadsAfterStop);
  }
}

uint64_t HighResolutionCount(void) {
  if (Simulating) {
    LastCount = SimulatedNs / (1000000000ull / FAKE_COUNTER_FREQUENCY);
  } else if (NextCount < CountScript.size()) {
    LastCount = CountScript[NextCount++];
  } else if (WanderState != 0) {
    LastCount += 1 + NextRandom(&WanderState) % 65536;
  }
  CountReadings.push_back(LastCount);
  return LastCount;
}

uint64_t HighResolutionFrequency(void) { return FAKE_COUNTER_FREQUENCY; }

uint64_t CycleCount(void) {
  if (Simulating) {
    // Read before the workload's time is added, so a run shows in the next reading: with 2700 ns
    // and no spread, 0 is followed by 270 * 26 = 7020.
    uint64_t cycles = SimulatedNs / FAKE_CYCLE_STEP_NS * FAKE_CYCLE_STEP;
    double run = (double)WorkloadNs;
    if (WorkloadSpreadNs != 0) run += (double)WorkloadSpreadNs * NextNormal(&JitterState);
    // A wide spread can make the run negative, and converting a negative double to uint64_t is
    // undefined.
    if (run < 0) run = 0;
    SimulatedNs += (uint64_t)(run / FAKE_CYCLE_STEP_NS + 0.5) * FAKE_CYCLE_STEP_NS;
    return cycles;
  }
  if (NextCycles < CycleScript.size()) {
    LastCycles = CycleScript[NextCycles++];
  } else if (CycleWanderState != 0) {
    LastCycles += 1 + NextRandom(&CycleWanderState) % 4096;
  }
  CycleReadings.push_back(LastCycles);
  return LastCycles;
}

int CycleCountInvariant(void) { return CyclesInvariant ? 1 : 0; }

uint32_t MillisecondTicks(void) { return GetTickCount(); }

void ProcessorYield(void) {
  if (Simulating) {
    SimulatedNs += YieldNs;
    // Draws from the same stream as the workload's spread, so the order of yields and time-stamp
    // readings decides what each gets.
    if (JitterNs != 0) SimulatedNs += NextRandom(&JitterState) % JitterNs;
  }
  if (YieldDelayMs != 0) Sleep(YieldDelayMs);
  InterlockedIncrement(&Yields);
}
