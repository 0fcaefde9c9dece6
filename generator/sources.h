// The entropy sources: the timing source (timing_source.h: the scheduler's
// timing on the wall clock and the high-resolution counter, and the clock)
// and the counter source (counter_source.h: the raw value of every
// performance counter of the machine through PDH). They feed the generator
// through AddSample; all run on the gatherer thread. This header carries
// what both share.
#ifndef HAVLO_GENERATOR_SOURCES_H
#define HAVLO_GENERATOR_SOURCES_H

#include <stdint.h>

// Entropy credited per sample that its place's past does not predict
// (credit.h); a predicted one is credited 0.
#define SOURCE_SAMPLE_ESTIMATE 2
// The gatherer collects the counter source every this many passes.
#define COUNTER_COLLECTION_EVERY 10

// The generator's source indexes of the three source-table entries, in
// registration order: entry 0 the timing source and its clock samples,
// entry 1 never fed, entry 2 the counter source and its clock samples.
// Set by whoever registers the sources (the gatherer; a tool that stands
// in for the generator sets its own); 0, 1, 2 until then.
void SourceTableSet(const int32_t indexes[3]);

// The source index of entry (0 to 2).
int32_t SourceTableIndex(int32_t entry);

#include "generator/counter_source.h"
#include "generator/timing_source.h"

#endif
