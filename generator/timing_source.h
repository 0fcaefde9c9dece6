// The timing source: how long the scheduler takes to come back
// TIMING_YIELDS times, measured on the wall clock and on the
// high-resolution counter, each step of TIMING_YIELDS_A_STEP of them on
// the processor's time-stamp counter, and the wall clock itself. Every
// reading of time goes through clock.h. Runs on the gatherer thread.
#ifndef HAVLO_GENERATOR_TIMING_SOURCE_H
#define HAVLO_GENERATOR_TIMING_SOURCE_H

#include <windows.h>
#include <stdint.h>

#include "generator/sample_record.h"

// Yields timed by one timing sample, and the steps it times on the way.
#define TIMING_YIELDS 10000
#define TIMING_YIELDS_A_STEP 1000
#define TIMING_STEPS (TIMING_YIELDS / TIMING_YIELDS_A_STEP)
// The samples one timing sample appends at most.
#define TIMING_SAMPLES (3 + TIMING_STEPS)

// Times TIMING_YIELDS yields of the processor (ProcessorYield) and appends
// to record, all for entry 0, in this order:
//   - SAMPLE_KIND_ELAPSED: the elapsed wall-clock microseconds within the
//     second (4 bytes, little-endian), credited nothing;
//   - a clock sample (ClockSample(0), clock_sample.h);
//   - when the time-stamp counter is invariant (CycleCountInvariant),
//     TIMING_STEPS samples of SAMPLE_KIND_THOUSAND_YIELDS: the time of
//     each step of TIMING_YIELDS_A_STEP yields in its counts (8 bytes,
//     little-endian), credited by the credit rule against their place's
//     past (credit.h) and only while their health tests pass (health.h,
//     reported as "timing"); no other process reads that counter;
//   - when the machine has a high-resolution counter,
//     SAMPLE_KIND_DURATION: the yields' whole duration in its counts
//     (8 bytes, little-endian), credited nothing: the steps measure it.
// Returns 1. Returns 0 at once, having appended nothing, when the record
// has no room for TIMING_SAMPLES more, or when stop is signalled or its
// wait fails: once the yields have lasted 50 ms it looks at stop every few
// hundred yields (a wait of 0 ms; null: never), since a yield gives the
// rest of the time slice to any ready thread and on a loaded machine the
// yields can last minutes.
int TimingSample(HANDLE stop, SampleRecord *record);

// The elapsed microseconds between two readings, the seconds left out:
// 0 to 999000.
int32_t ElapsedMicroseconds(uint32_t beforeMilliseconds, uint32_t afterMilliseconds);

// Forgets the past of the yields' steps and duration and the steps'
// health tests, as at process start: for a program (the assessment, a benchmark) that starts
// a new run within one process.
void TimingSourceForget(void);

#endif
