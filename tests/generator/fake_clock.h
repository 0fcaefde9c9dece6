// A scripted wall clock and yield for tests, linked in place of
// generator/clock.cpp. Readings come from a script, then go on one
// millisecond apart; a yield does nothing but count, or sleeps for real as
// a loaded scheduler would. Or, simulated Windows timing: a simulated time
// that each yield advances by a chosen cost, read as the system time of
// Windows reads, moving only at each clock interrupt.
#ifndef HAVLO_TESTS_GENERATOR_FAKE_CLOCK_H
#define HAVLO_TESTS_GENERATOR_FAKE_CLOCK_H

#include <windows.h>
#include <stdint.h>

#include <vector>

struct ClockReading {
  uint32_t seconds;
  uint32_t milliseconds;
};

// Also ends a simulation.
void FakeClockScript(const std::vector<ClockReading> &readings);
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
// 1700000000 s, moves only when a yield (by yieldNs) or FakeClockAdvance
// moves it, and is read rounded down to a multiple of tickNs.
void FakeClockSimulateWindows(uint64_t tickNs, uint64_t yieldNs);
void FakeClockAdvance(uint64_t ns);
// Simulated time since the simulation began.
uint64_t FakeClockSimulatedNs();

#endif
