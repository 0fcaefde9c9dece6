/*
 * Samples collect in global lists that grow until a test clears them; a run is split into single
 * samples, then its length is noted.
 */
#include "sample_recorder.h"

#include "generator/generator.h"

std::vector<RecordedSample> RecordedSamples;
std::vector<int32_t> RecordedRuns;

int AddSample(int32_t sourceIndex, const unsigned char *bytes, int32_t count, int32_t estimate) {
  RecordedSamples.push_back({sourceIndex, std::vector<unsigned char>(bytes, bytes + count), estimate});
  return 1;
}

int AddSampleRun(int32_t sourceIndex, const unsigned char *bytes, int32_t sampleBytes,
                 int32_t count, const int32_t *estimates) {
  for (int32_t i = 0; i < count; i++) {
    // Samples lie back to back: at 8 bytes each, sample 2 starts at byte 16.
    AddSample(sourceIndex, bytes + (size_t)i * (size_t)sampleBytes, sampleBytes, estimates[i]);
  }
  RecordedRuns.push_back(count);
  return 1;
}
