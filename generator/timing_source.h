// The timing source: how long the scheduler takes to come back
// TIMING_YIELDS times, measured on the wall clock and on the
// high-resolution counter, and the wall clock itself. Every reading of
// time goes through clock.h. Runs on the gatherer thread.
#ifndef HAVLO_GENERATOR_TIMING_SOURCE_H
#define HAVLO_GENERATOR_TIMING_SOURCE_H

#include <windows.h>
#include <stdint.h>

// Yields timed by one timing sample.
#define TIMING_YIELDS 10000

// Times TIMING_YIELDS yields of the processor (ProcessorYield) and feeds
// entry 0, in this order:
//   - the elapsed wall-clock microseconds within the second (4 bytes,
//     little-endian, estimate 0);
//   - a clock sample (ClockSample(0));
//   - when the machine has a high-resolution counter, the yields'
//     duration in its counts (8 bytes, little-endian), credited
//     SOURCE_SAMPLE_ESTIMATE unless the past of its place predicts it
//     (credit.h) or its health tests have failed (health.h).
// Returns 1. Once the yields have lasted 50 ms, it looks at stop every
// few hundred yields (a wait of 0 ms; null: never) and, once it is
// signalled or the wait fails, returns 0 at once, having fed nothing: a
// yield gives the rest of the time slice to any ready thread, so on a
// loaded machine the yields can last minutes.
int TimingSample(HANDLE stop);

// Feeds the clock (seconds, then milliseconds times 1000: two 32-bit
// little-endian values) to the source of table entry `entry` (0 or 2),
// credited SOURCE_SAMPLE_ESTIMATE unless the past of that entry's clock
// predicts it (credit.h) or, for entry 0, its health tests have failed.
void ClockSample(int32_t entry);

// The elapsed microseconds between two readings, the seconds left out:
// 0 to 999000.
int32_t ElapsedMicroseconds(uint32_t beforeMilliseconds, uint32_t afterMilliseconds);

// Forgets the past of the timing source's places and its health tests,
// as at process start: for a program (a test, the assessment) that
// starts a new run within one process.
void TimingSourceForget(void);

#endif
