// AddSampleRun through AddSample, one call a sample, in order: for a
// program that puts an AddSample of its own in the generator's place (a
// test's recorder, the self-assessment, a benchmark) and links this
// instead of the generator.
#include "generator/generator.h"

/* see generator.h */
int AddSampleRun(int32_t sourceIndex, const unsigned char *bytes, int32_t sampleBytes,
                 int32_t count, const int32_t *estimates) {
  for (int32_t i = 0; i < count; i++) {
    AddSample(sourceIndex, bytes + (size_t)i * (size_t)sampleBytes, sampleBytes, estimates[i]);
  }
  return 1;
}
