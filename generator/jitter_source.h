// The jitter source, entry 1 of the source table: how long a small fixed
// workload of memory accesses and arithmetic takes, run after run, timed
// on a private counter of fine resolution. Where the time of one run
// comes from the caches, the memory bus and the pipeline of the moment
// (what else this and the other cores have touched, refreshes, the
// branch and prefetch state), no other process can read it back; the
// workload calls nothing of the system, so the scheduler's yields have no
// part in it. Every reading of time goes through clock.h.
#ifndef HAVLO_GENERATOR_JITTER_SOURCE_H
#define HAVLO_GENERATOR_JITTER_SOURCE_H

#include <stdint.h>

// The workload's memory, larger than a core's second-level cache so that
// its accesses reach the shared cache and the memory behind it.
#define JITTER_MEMORY_BYTES (2u << 20)
// Accesses of one run.
#define JITTER_ACCESSES 256

// One run of the workload: JITTER_ACCESSES reads and writes of the
// workload's memory, each address taken from the state that the previous
// accesses left (so no two runs walk the same lines in the same order),
// each byte read folded into that state by a multiply and a rotation.
void JitterWorkload(void);

// 1 when the jitter source times its runs on the processor's time-stamp
// counter (it is invariant, CycleCountInvariant), 0 when on the
// high-resolution counter, whose steps are too coarse for one run to
// tell apart: then no run earns credit.
int JitterTimedByCycles(void);

// One run of the workload timed on the jitter timer: the counts it took.
uint64_t JitterMeasure(void);

#endif
