// The self-assessment. See assess.h.
#include "tools/assess.h"

#include <stdint.h>

#include "crypto/byteorder.h"
#include "generator/generator.h"
#include "generator/sources.h"
#include "tools/min_entropy.h"

namespace {

const long kCollectionEvery = COUNTER_COLLECTION_EVERY;

// The samples of the call in progress, in the order fed.
struct Fed {
  int32_t index;
  std::vector<unsigned char> bytes;
  int32_t estimate;
};
std::vector<Fed> Feeding;

// The last value of each place: the two clocks, the timing, each counter.
struct Previous {
  bool seen;
  uint64_t value;
};

void Count(AssessKind *kind, Previous *previous, uint64_t value, int32_t estimate) {
  kind->samples++;
  kind->credited += estimate;
  if (previous->seen) {
    kind->compared++;
    if (value == previous->value) kind->repeats++;
    kind->differences.push_back((unsigned char)(value - previous->value));
  }
  previous->seen = true;
  previous->value = value;
}

uint64_t ClockValue(const Fed &sample) {
  return (uint64_t)Load32Le(sample.bytes.data()) * 1000000u + Load32Le(sample.bytes.data() + 4);
}

}  // namespace

// The generator's place, taken by the assessment: it keeps the samples.
int AddSample(int32_t sourceIndex, const unsigned char *bytes, int32_t count, int32_t estimate) {
  Feeding.push_back({sourceIndex, std::vector<unsigned char>(bytes, bytes + count), estimate});
  return 1;
}

/* see assess.h */
void AssessRun(PDH_HQUERY query, long passes, Assessment *result) {
  *result = Assessment();
  Previous timing = {}, clock0 = {}, clock2 = {};
  std::vector<Previous> counters;
  for (long pass = 1; pass <= passes; pass++) {
    Feeding.clear();
    TimingSample(nullptr);
    if (Feeding.size() == 2) {
      int32_t elapsed = (int32_t)Load32Le(Feeding[0].bytes.data());
      Count(&result->kinds[ASSESS_TIMING], &timing, (uint64_t)(int64_t)elapsed, Feeding[0].estimate);
      Count(&result->kinds[ASSESS_CLOCK0], &clock0, ClockValue(Feeding[1]), Feeding[1].estimate);
    }
    result->passes++;
    if (pass % kCollectionEvery != 0 || query == nullptr) continue;
    Feeding.clear();
    CounterSourceCollect(query);
    if (Feeding.empty()) continue;
    result->collections++;
    // The values follow CounterHandles, less those that could not be read;
    // the raw values stay as collected, so the same reads tell which.
    if (counters.size() < (size_t)CounterSourceCount()) counters.resize((size_t)CounterSourceCount());
    size_t next = 0;
    for (int32_t i = 0; i < CounterSourceCount() && next + 1 < Feeding.size(); i++) {
      PDH_RAW_COUNTER raw;
      if (PdhGetRawCounterValue(CounterSourceHandle(i), nullptr, &raw) != ERROR_SUCCESS) continue;
      const Fed &sample = Feeding[next++];
      Count(&result->kinds[ASSESS_COUNTERS], &counters[(size_t)i], Load64Le(sample.bytes.data()),
            sample.estimate);
    }
    Count(&result->kinds[ASSESS_CLOCK2], &clock2, ClockValue(Feeding.back()), Feeding.back().estimate);
  }
  Feeding.clear();
}

/* see assess.h */
void AssessPrint(FILE *out, const Assessment *result) {
  static const char *const names[ASSESS_KINDS] = {"timing", "clock, entry 0", "counter values",
                                                  "clock, entry 2"};
  fprintf(out, "%ld passes, %ld collections\n", result->passes, result->collections);
  fprintf(out, "%-16s %10s %9s %10s %12s\n", "kind", "samples", "repeats", "credited",
          "min-entropy");
  for (int k = 0; k < ASSESS_KINDS; k++) {
    const AssessKind &kind = result->kinds[k];
    double share = kind.compared > 0 ? 100.0 * (double)kind.repeats / (double)kind.compared : 0.0;
    fprintf(out, "%-16s %10ld %8.1f%% %10ld %7.2f bits\n", names[k], kind.samples, share,
            kind.credited, McvMinEntropy(kind.differences.data(), kind.differences.size()));
  }
  fprintf(out,
          "repeats: the share of samples equal to the one before of their kind (a counter's:\n"
          "its own last value); credited: the units the service credits them; min-entropy:\n"
          "the most-common-value estimate (NIST SP 800-90B 6.3.1) per sample, of the low byte\n"
          "of each sample's difference from the one before\n");
}
