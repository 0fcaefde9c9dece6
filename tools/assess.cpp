// The self-assessment. See assess.h.
#include "tools/assess.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include "crypto/byteorder.h"
#include "generator/generator.h"
#include "generator/sources.h"
#include "tools/min_entropy.h"

namespace {

const long kCollectionEvery = COUNTER_COLLECTION_EVERY;
const char *const kNames[ASSESS_KINDS] = {"timing", "clock, entry 0", "counter values",
                                          "clock, entry 2"};
const char *const kFiles[ASSESS_KINDS] = {"timing.bin", "clock0.bin", "counters.bin", "clock2.bin"};

// The samples of the call in progress, in the order fed.
struct Fed {
  int32_t index;
  std::vector<unsigned char> bytes;
  int32_t estimate;
};
std::vector<Fed> Feeding;

// The last value of a place.
struct Previous {
  bool seen;
  uint64_t value;
};

// The symbol of a difference: its eight bytes XORed into one. A function
// of a value has no more min-entropy than the value, so the estimates of
// the symbols bound those of the differences from below; unlike the low
// byte alone, the fold keeps what moves in the higher bytes (sizes in
// pages, times in units of 100 ns).
unsigned char Symbol(uint64_t difference) {
  unsigned char symbol = 0;
  for (int i = 0; i < 8; i++) symbol ^= (unsigned char)(difference >> (8 * i));
  return symbol;
}

// One sample of a kind; its symbol is taken from the second reading of its
// place on.
void Count(AssessKind *kind, Previous *previous, uint64_t value, int32_t estimate) {
  kind->samples++;
  kind->credited += estimate;
  if (previous->seen) kind->symbols.push_back(Symbol(value - previous->value));
  previous->seen = true;
  previous->value = value;
}

// The clock in milliseconds since 1970.
uint64_t ClockValue(const Fed &sample) {
  return (uint64_t)Load32Le(sample.bytes.data()) * 1000u + Load32Le(sample.bytes.data() + 4) / 1000u;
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
  TimingSourceForget();
  Previous timing = {}, clock0 = {}, clock2 = {};
  std::vector<Previous> counters;
  for (long pass = 1; pass <= passes; pass++) {
    Feeding.clear();
    TimingSample(nullptr);
    // The timing sample in wall-clock microseconds is credited nothing and
    // is left out; the clock, then the duration when the machine has a
    // high-resolution counter.
    if (Feeding.size() >= 2) {
      Count(&result->kinds[ASSESS_CLOCK0], &clock0, ClockValue(Feeding[1]), Feeding[1].estimate);
    }
    if (Feeding.size() == 3) {
      Count(&result->kinds[ASSESS_TIMING], &timing, Load64Le(Feeding[2].bytes.data()),
            Feeding[2].estimate);
    }
    result->passes++;
    if (pass % kCollectionEvery != 0 || query == nullptr) continue;
    Feeding.clear();
    CounterSourceCollect(query);
    if (Feeding.empty()) continue;
    result->collections++;
    // The values follow the counter list, less those that could not be
    // read; the raw values stay as collected, so the same reads tell which.
    int32_t added = CounterSourceCount();
    if (counters.size() < (size_t)added) counters.resize((size_t)added);
    size_t next = 0;
    AssessKind *values = &result->kinds[ASSESS_COUNTERS];
    for (int32_t i = 0; i < added && next + 1 < Feeding.size(); i++) {
      PDH_RAW_COUNTER raw;
      if (PdhGetRawCounterValue(CounterSourceHandle(i), nullptr, &raw) != ERROR_SUCCESS) continue;
      const Fed &sample = Feeding[next++];
      uint64_t value = Load64Le(sample.bytes.data());
      Previous *previous = &counters[(size_t)i];
      if (sample.estimate > 0 && previous->seen) {
        values->samples++;
        values->credited += sample.estimate;
        values->symbols.push_back(Symbol(value - previous->value));
      }
      previous->seen = true;
      previous->value = value;
    }
    Count(&result->kinds[ASSESS_CLOCK2], &clock2, ClockValue(Feeding.back()), Feeding.back().estimate);
  }
  Feeding.clear();
}

/* see assess.h */
void AssessEstimate(const AssessKind *kind, AssessFigures *figures) {
  const unsigned char *symbols = kind->symbols.data();
  size_t count = kind->symbols.size();
  figures->credit = kind->samples > 0 ? (double)kind->credited / (double)kind->samples : 0.0;
  figures->mcv = McvMinEntropy(symbols, count);
  figures->markov = MarkovMinEntropy(symbols, count);
  figures->tTuple = TTupleMinEntropy(symbols, count);
  figures->estimate = figures->mcv;
  if (figures->markov < figures->estimate) figures->estimate = figures->markov;
  if (figures->tTuple < figures->estimate) figures->estimate = figures->tTuple;
}

/* see assess.h */
bool AssessCredited(const AssessKind *kind) { return kind->credited > 0; }

/* see assess.h */
bool AssessJustified(const AssessKind *kind) {
  AssessFigures figures;
  AssessEstimate(kind, &figures);
  return figures.credit <= figures.estimate;
}

/* see assess.h */
int AssessPrint(FILE *out, const Assessment *result) {
  fprintf(out, "%ld passes, %ld collections\n", result->passes, result->collections);
  fprintf(out, "%-16s %8s %7s %7s %7s %7s %8s  %s\n", "kind", "samples", "credit", "MCV", "Markov",
          "t-Tuple", "estimate", "verdict");
  int justified = 1;
  for (int k = 0; k < ASSESS_KINDS; k++) {
    const AssessKind &kind = result->kinds[k];
    AssessFigures figures;
    AssessEstimate(&kind, &figures);
    const char *verdict = "not credited";
    if (AssessCredited(&kind)) {
      bool fits = AssessJustified(&kind);
      verdict = fits ? "credit justified" : "credit exceeds the estimate";
      if (!fits) justified = 0;
    }
    fprintf(out, "%-16s %8ld %7.3f %7.3f %7.3f %7.3f %8.3f  %s\n", kNames[k], kind.samples,
            figures.credit, figures.mcv, figures.markov, figures.tTuple, figures.estimate, verdict);
  }
  fprintf(out,
          "credit: the bits the service credits a sample, on average; MCV, Markov, t-Tuple: the\n"
          "min-entropy estimates of NIST SP 800-90B (6.3.1, 6.3.3, 6.3.5) in bits a sample, of\n"
          "the bytes of each sample's difference from its place's previous one XORed into one\n"
          "(the clocks in ms; counter values only where credited, each against its own\n"
          "counter); estimate: the lowest of the three\n");
  return justified;
}

/* see assess.h */
int AssessDump(const char *directory, const Assessment *result) {
  int written = 1;
  for (int k = 0; k < ASSESS_KINDS; k++) {
    std::string path = std::string(directory) + "\\" + kFiles[k];
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
      written = 0;
      continue;
    }
    const std::vector<unsigned char> &symbols = result->kinds[k].symbols;
    if (!symbols.empty() && fwrite(symbols.data(), 1, symbols.size(), file) != symbols.size()) {
      written = 0;
    }
    if (fclose(file) != 0) written = 0;
  }
  return written;
}
