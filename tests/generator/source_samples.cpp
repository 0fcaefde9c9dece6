/*
 * Runs a source into a record laid over local storage, then copies out the samples the record
 * counts, so a test gets plain values and a source that took nothing gives an empty list.
 */
#include "source_samples.h"

#include "generator/clock_sample.h"
#include "generator/counter_source.h"
#include "generator/jitter_source.h"
#include "generator/timing_source.h"

namespace {

// A record of storage's room.
SampleRecord RecordOf(Samples *storage) {
  // The record points into storage, which must outlive it and not be resized meanwhile.
  return SampleRecord{storage->data(), (int32_t)storage->size(), 0};
}

void Append(Samples *samples, const SampleRecord &record) {
  samples->insert(samples->end(), record.samples, record.samples + record.count);
}

}  // namespace

Samples TimingSamples(HANDLE stop) {
  Samples storage(TIMING_SAMPLES), samples;
  SampleRecord record = RecordOf(&storage);
  TimingSample(stop, &record);
  Append(&samples, record);
  return samples;
}

Samples JitterSamples() {
  Samples storage(JITTER_SAMPLES), samples;
  SampleRecord record = RecordOf(&storage);
  JitterSample(&record);
  Append(&samples, record);
  return samples;
}

Samples ClockSamples(int32_t entry) {
  Samples storage(1), samples;
  SampleRecord record = RecordOf(&storage);
  ClockSample(entry, &record);
  Append(&samples, record);
  return samples;
}

Samples CollectionSamples(PDH_HQUERY query, std::vector<int32_t> *runs) {
  Samples storage(COUNTER_RUN_SAMPLES), samples;
  if (!CounterSourceCollect(query)) return samples;
  int more;
  // The read that returns 0 can still carry samples, so each fill is appended before the test.
  do {
    // A new record sets the count back to 0 and reuses storage: with 88 values left after two full
    // runs, the third fill counts 89, clock included.
    SampleRecord record = RecordOf(&storage);
    more = CounterSourceRead(&record);
    Append(&samples, record);
    if (runs != nullptr) runs->push_back(record.count);
  } while (more);
  return samples;
}

std::vector<unsigned char> SampleBytes(const Sample &sample) {
  return std::vector<unsigned char>(sample.bytes, sample.bytes + sample.length);
}

std::vector<int32_t> Credits(const Samples &samples) {
  std::vector<int32_t> credits;
  for (const Sample &sample : samples) credits.push_back(sample.credit);
  return credits;
}
