// A stand-in for the generator's AddSample and AddSampleRun, linked into
// the source tests: it records every sample instead of conditioning it,
// and the length of every run.
#ifndef HAVLO_TESTS_GENERATOR_SAMPLE_RECORDER_H
#define HAVLO_TESTS_GENERATOR_SAMPLE_RECORDER_H

#include <stdint.h>

#include <vector>

struct RecordedSample {
  int32_t index;
  std::vector<unsigned char> bytes;
  int32_t estimate;
};

extern std::vector<RecordedSample> RecordedSamples;
extern std::vector<int32_t> RecordedRuns;

#endif
