// The entropy sources and how the gatherer uses them. Each source fills
// a record of what it measured (sample_record.h) and knows nothing of the
// generator: the timing source (timing_source.h: the scheduler's timing on
// the wall clock, the high-resolution counter and the time-stamp counter),
// the jitter source (jitter_source.h: a workload's time on the time-stamp
// counter), the clock samples (clock_sample.h) and the counter source (counter_source.h: the raw
// value of every performance counter of the machine through PDH). The
// credit each sample earns is the credit rule's (credit.h). All run on
// the gatherer thread, which feeds their records to the generator. This
// header carries what the sources' callers share.
#ifndef HAVLO_GENERATOR_SOURCES_H
#define HAVLO_GENERATOR_SOURCES_H

// The source-table entries: 0 takes the timing source and its clock
// samples, 1 the jitter source, 2 the counter source and its clock
// samples. A sample names its entry; whoever registers the
// sources maps the entries to the generator's source indexes.
#define SOURCE_ENTRIES 3

// The gatherer collects the counter source every this many passes.
#define COUNTER_COLLECTION_EVERY 10

#endif
