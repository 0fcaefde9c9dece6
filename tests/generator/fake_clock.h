// A scripted wall clock, high-resolution counter and yield for tests,
// linked in place of generator/clock.cpp. Clock readings come from a
// script, then go on one millisecond apart; the high-resolution counter
// reads its own script, then stands still; a yield does nothing but count,
// or sleeps for real as a loaded scheduler would. Or, simulated Windows
// timing: a simulated time that each yield advances by a chosen cost (and,
// when asked, a seeded random jitter), read as the system time of Windows
// reads, moving only at each clock interrupt, and by the high-resolution
// counter at FAKE_COUNTER_FREQUENCY. The tick count for bounded waits is
// the real one.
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
void FakeClockScript(const std::vector<ClockReading> &readings,
                     const std::vector<uint64_t> &counts = {});
// From now on (0: no longer), each reading of the high-resolution counter
// past its script advances it by a random 1 to 65536 counts from a
// generator seeded with seed: durations that carry chance, for tests that
// need the timing source's credit.
void FakeCounterWander(uint32_t seed);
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

// From now on the clock reads a simulated time that starts at
// 1700000000 s, moves only when a yield (by yieldNs, plus a jitter drawn
// evenly from 0 to jitterNs - 1 by a generator seeded with seed) or
// FakeClockAdvance moves it, and is read rounded down to a multiple of
// tickNs; the high-resolution counter reads the simulated time unrounded.
void FakeClockSimulateWindows(uint64_t tickNs, uint64_t yieldNs, uint64_t jitterNs = 0,
                              uint32_t seed = 1);
void FakeClockAdvance(uint64_t ns);
// Simulated time since the simulation began.
uint64_t FakeClockSimulatedNs();

#endif
