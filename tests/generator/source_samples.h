// The sources' records as a test reads them: each call runs a source into
// records of its own and returns what it handed back, in order.
#ifndef HAVLO_TESTS_GENERATOR_SOURCE_SAMPLES_H
#define HAVLO_TESTS_GENERATOR_SOURCE_SAMPLES_H

#include <windows.h>
#include <pdh.h>
#include <stdint.h>

#include <vector>

#include "generator/sample_record.h"

using Samples = std::vector<Sample>;

// One TimingSample (stop null: never stopped); empty when it was stopped.
Samples TimingSamples(HANDLE stop = nullptr);

// One JitterSample; empty when it took nothing.
Samples JitterSamples();

// One ClockSample of entry.
Samples ClockSamples(int32_t entry);

// One collection as the gatherer makes it: CounterSourceCollect, then
// CounterSourceRead into a record of COUNTER_RUN_SAMPLES until it is done,
// the record's fill each time in *runs when given. Empty when the
// collection failed.
Samples CollectionSamples(PDH_HQUERY query, std::vector<int32_t> *runs = nullptr);

// A sample's bytes, and the credits of samples in order.
std::vector<unsigned char> SampleBytes(const Sample &sample);
std::vector<int32_t> Credits(const Samples &samples);

#endif
