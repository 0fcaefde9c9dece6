// The jitter source, entry 1 of the source table: how long a small fixed
// workload of memory accesses and arithmetic takes, run after run, timed
// on the processor's time-stamp counter. The time of one run comes from
// the caches, the memory bus and the pipeline of the moment (what this
// and the other cores have touched, refreshes, the branch and prefetch
// state), and no other process can read it back; the workload calls
// nothing of the system, so the scheduler's yields of the timing source
// have no part in it. Every reading of time goes through clock.h. Runs on
// the gatherer thread.
#ifndef HAVLO_GENERATOR_JITTER_SOURCE_H
#define HAVLO_GENERATOR_JITTER_SOURCE_H

#include <stdint.h>

#include "generator/sample_record.h"

// The workload's memory, larger than a core's second-level cache so that
// its accesses reach the shared cache and the memory behind it.
#define JITTER_MEMORY_BYTES (2u << 20)
// Accesses of one run.
#define JITTER_ACCESSES 256
// Runs one jitter sample times.
#define JITTER_SAMPLES 128
// A jitter sample ends early once it has lasted this long, so that a
// machine that keeps taking the processor away does not hold up the pass.
#define JITTER_PASS_LIMIT_MS 20

// One run of the workload: JITTER_ACCESSES reads and writes of the
// workload's memory, each address taken from the state that the previous
// accesses left (so no two runs walk the same lines in the same order),
// each byte read folded into that state by a multiply and a rotation.
void JitterWorkload(void);

// One run of the workload timed on the time-stamp counter: the counts it
// took.
uint64_t JitterMeasure(void);

// Times JITTER_SAMPLES runs of the workload and appends each, for entry 1,
// as SAMPLE_KIND_JITTER: the counts it took (8 bytes, little-endian),
// credited by the credit rule against its place's past (credit.h) and
// only while its health tests pass (health.h, reported as "jitter").
// Before the first run of the process it writes the whole memory once, so
// that no run's time is that of the system's first touch of a page. Ends
// early, having appended what it measured, once it has lasted
// JITTER_PASS_LIMIT_MS. Returns 1; returns 0, appending nothing, when the
// record has no room for JITTER_SAMPLES more, or when the time-stamp
// counter is not invariant (CycleCountInvariant): its counts then need not
// measure time, and the high-resolution counter's steps are too coarse to
// tell one run from the next.
int JitterSample(SampleRecord *record);

// Forgets the past of the jitter's place and its health tests, as at
// process start: for a program (the assessment, a benchmark) that starts a
// new run within one process.
void JitterSourceForget(void);

#endif
