// The platform as the timing sources see it, and the one place the
// sources read time through: the wall clock, read as whole seconds since
// 1 January 1970 (UTC, 32 bits) and milliseconds within that second; the
// high-resolution performance counter and its frequency; the processor's
// time-stamp counter; a millisecond tick for bounding waits; and the
// yield of the processor. Tests and
// benchmarks link stand-ins in place of clock.cpp.
#ifndef HAVLO_GENERATOR_CLOCK_H
#define HAVLO_GENERATOR_CLOCK_H

#include <stdint.h>

void ClockRead(uint32_t *seconds, uint32_t *milliseconds);

// The high-resolution counter's value (QueryPerformanceCounter), in its
// own counts.
uint64_t HighResolutionCount(void);

// Counts per second of HighResolutionCount; 0 when the machine has no such
// counter (QueryPerformanceFrequency fails), and the count is then of no
// use.
uint64_t HighResolutionFrequency(void);

// The processor's time-stamp counter (rdtsc), in its own counts. Only
// meaningful when CycleCountInvariant says so.
uint64_t CycleCount(void);

// 1 when the time-stamp counter is invariant (cpuid 0x80000007, EDX bit
// 8): it runs at one constant rate in every power state, so that the
// difference of two readings measures time; 0 otherwise. Asked of the
// processor once; later calls return that answer.
int CycleCountInvariant(void);

// Milliseconds since some fixed moment, wrapping at 2^32 (GetTickCount):
// only for bounding how long something may take, never as a sample.
uint32_t MillisecondTicks(void);

// Gives the rest of the time slice to any other thread that is ready.
void ProcessorYield(void);

#endif
