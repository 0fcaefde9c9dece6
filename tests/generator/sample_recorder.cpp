#include "sample_recorder.h"

#include "generator/generator.h"

std::vector<RecordedSample> RecordedSamples;

int AddSample(int32_t sourceIndex, const unsigned char *bytes, int32_t count, int32_t estimate) {
  RecordedSamples.push_back({sourceIndex, std::vector<unsigned char>(bytes, bytes + count), estimate});
  return 1;
}
