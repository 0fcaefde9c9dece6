// The clock samples of the source-table entries that take one: entry 0
// with each timing sample, entry 2 with each counter collection. Every
// reading goes through clock.h. Runs on the gatherer thread.
#ifndef HAVLO_GENERATOR_CLOCK_SAMPLE_H
#define HAVLO_GENERATOR_CLOCK_SAMPLE_H

#include <stdint.h>

#include "generator/sample_record.h"

// Appends the clock as a sample of kind SAMPLE_KIND_CLOCK for entry
// (0 or 2): seconds since 1970, then milliseconds times 1000, two 32-bit
// little-endian values, its value the clock in microseconds. Judged by
// the credit rule against the past of that entry's clock (credit.h), which
// credits the clock nothing: any process reads it. Returns 1, or 0 when
// the record is full or entry is outside 0 to 2 (the clock is then not
// read).
int ClockSample(int32_t entry, SampleRecord *record);

// Forgets the past of every entry's clock, as at process start: for a
// program (the assessment, a benchmark) that starts a new run within one
// process.
void ClockSampleForget(void);

#endif
