// A scripted wall clock, high-resolution counter and yield for tests,
// linked in place of generator/clock.cpp. Clock readings come from a
// script, then go on one millisecond apart; the high-resolution counter
// reads its own script, then stands still; a yield does nothing but count,
// or sleeps for real as a loaded scheduler would. Or, simulated Windows
// timing: a simulated time that each yield advances by a chosen cost (and,
// when asked, a seeded random jitter), read as the system time of Windows
// reads, moving only at each clock interrupt, and by the high-resolution
// counter at FAKE_COUNTER_FREQUENCY, and by the time-stamp counter as
// measured under Wine, with each run of the jitter workload taking a
// seeded time. The tick count for bounded waits is the real one.
#ifndef HAVLO_TESTS_GENERATOR_FAKE_CLOCK_H
#define HAVLO_TESTS_GENERATOR_FAKE_CLOCK_H

#include <windows.h>
#include <stdint.h>

#include <vector>

struct ClockReading {
  uint32_t seconds;
  uint32_t milliseconds;
};

// Everything as at process start: no script, the clock at 1700000000 s,
// no readings, yields, delay, watched stop, wander or simulation.
void FakeClockReset(void);

// Also ends a simulation, and starts the high-resolution counter's script
// afresh with counts (empty: the counter stands at 0).
// Also ends a simulation, and starts the time-stamp counter's script
// afresh with cycles (past it, the counter stands or wanders).
void FakeClockScript(const std::vector<ClockReading> &readings,
                     const std::vector<uint64_t> &counts = {},
                     const std::vector<uint64_t> &cycles = {});
// From now on (0: no longer), each reading of the high-resolution counter
// past its script advances it by a random 1 to 65536 counts, and each
// reading of the time-stamp counter by a random 1 to 4096 counts, from
// generators seeded with seed: durations that carry chance, for tests
// that need the timing and jitter sources' credit. Otherwise the
// time-stamp counter stands still outside a simulation, and a source
// timed on it measures nothing but zeros.
void FakeCounterWander(uint32_t seed);
// Whether the stand-in's time-stamp counter is invariant
// (CycleCountInvariant); yes unless set otherwise, until FakeClockReset.
void FakeCyclesInvariant(bool invariant);
// The time-stamp counter's readings so far.
const std::vector<uint64_t> &FakeCycleReadings();
// The high-resolution counter's readings so far.
const std::vector<uint64_t> &FakeCounterReadings();

// Counts per second of the stand-in's high-resolution counter, the
// figure of current Windows versions.
#define FAKE_COUNTER_FREQUENCY 10000000ull
// Readings and yields taken so far (any thread may ask).
LONG FakeClockReads();
LONG FakeYields();
// Readings taken after stop was signalled, counting from when it was set.
void FakeClockWatch(HANDLE stop);
LONG FakeClockReadsAfterStop();
// Every later yield sleeps that long for real (0: not at all).
void FakeYieldDelay(DWORD milliseconds);

// The clock interrupt of Windows: every 15.625 ms by default, every 1 ms
// while a program has raised the timer resolution.
#define FAKE_TICK_DEFAULT_NS 15625000ull
#define FAKE_TICK_RAISED_NS 1000000ull

// The time-stamp counter as measured under Wine: 26 counts every 10 ns
// (a 2.6 GHz counter that a virtual machine advances in steps).
#define FAKE_CYCLE_STEP 26
#define FAKE_CYCLE_STEP_NS 10

// From now on the clock reads a simulated time that starts at
// 1700000000 s, moves only when a yield (by yieldNs, plus a jitter drawn
// evenly from 0 to jitterNs - 1 by a generator seeded with seed), a
// reading of the time-stamp counter (below) or FakeClockAdvance moves it,
// and is read rounded down to a multiple of tickNs; the high-resolution
// counter reads the simulated time unrounded, the time-stamp counter in
// its steps. Each reading of the time-stamp counter is followed by one
// run of the jitter workload: it moves the simulated time on by
// workloadNs plus a normal deviation of workloadSpreadNs (a sum of twelve
// draws of the seeded generator), in whole steps of FAKE_CYCLE_STEP_NS,
// so that the time between two readings is one run's.
void FakeClockSimulateWindows(uint64_t tickNs, uint64_t yieldNs, uint64_t jitterNs = 0,
                              uint32_t seed = 1, uint64_t workloadNs = 2700,
                              uint64_t workloadSpreadNs = 0);
void FakeClockAdvance(uint64_t ns);
// Simulated time since the simulation began.
uint64_t FakeClockSimulatedNs();

#endif
