// The self-assessment. See assess.h.
#include "tools/assess.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include "generator/clock_sample.h"
#include "generator/counter_source.h"
#include "generator/sample_record.h"
#include "generator/sources.h"
#include "generator/timing_source.h"
#include "tools/min_entropy.h"

namespace {

const long kCollectionEvery = COUNTER_COLLECTION_EVERY;
const char *const kNames[ASSESS_KINDS] = {"timing", "clock, entry 0", "counter values",
                                          "clock, entry 2"};
const char *const kFiles[ASSESS_KINDS] = {"timing.bin", "clock0.bin", "counters.bin", "clock2.bin"};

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
void Count(AssessKind *kind, Previous *previous, uint64_t value, int32_t credit) {
  kind->samples++;
  kind->credited += credit;
  if (previous->seen) kind->symbols.push_back(Symbol(value - previous->value));
  previous->seen = true;
  previous->value = value;
}

// A counter value, counted only where credited, against its own counter's
// previous value.
void CountCounter(AssessKind *kind, Previous *previous, uint64_t value, int32_t credit) {
  if (credit > 0 && previous->seen) {
    kind->samples++;
    kind->credited += credit;
    kind->symbols.push_back(Symbol(value - previous->value));
  }
  previous->seen = true;
  previous->value = value;
}

// The places of one run: the timing, each entry's clock, every counter.
struct Places {
  Previous timing;
  Previous clock[SOURCE_ENTRIES];
  std::vector<Previous> counters;
};

// Every sample of the record into its kind; the clocks in milliseconds,
// their resolution.
void CountRecord(const SampleRecord *record, Places *places, Assessment *result) {
  for (int32_t i = 0; i < record->count; i++) {
    const Sample &sample = record->samples[i];
    if (sample.kind == SAMPLE_KIND_DURATION) {
      Count(&result->kinds[ASSESS_TIMING], &places->timing, sample.value, sample.credit);
    } else if (sample.kind == SAMPLE_KIND_CLOCK && (sample.entry == 0 || sample.entry == 2)) {
      Count(&result->kinds[sample.entry == 0 ? ASSESS_CLOCK0 : ASSESS_CLOCK2],
            &places->clock[sample.entry], sample.value / 1000u, sample.credit);
    } else if (sample.kind == SAMPLE_KIND_COUNTER && sample.place >= 0) {
      if (places->counters.size() <= (size_t)sample.place) {
        places->counters.resize((size_t)sample.place + 1);
      }
      CountCounter(&result->kinds[ASSESS_COUNTERS], &places->counters[(size_t)sample.place],
                   sample.value, sample.credit);
    }
  }
}

}  // namespace

/* see assess.h */
void AssessRun(PDH_HQUERY query, long passes, Assessment *result) {
  *result = Assessment();
  TimingSourceForget();
  ClockSampleForget();
  Places places = {};
  std::vector<Sample> storage(COUNTER_RUN_SAMPLES);
  SampleRecord record = {storage.data(), (int32_t)storage.size(), 0};
  for (long pass = 1; pass <= passes; pass++) {
    SampleRecordClear(&record);
    TimingSample(nullptr, &record);
    CountRecord(&record, &places, result);
    result->passes++;
    if (pass % kCollectionEvery != 0 || !CounterSourceCollect(query)) continue;
    result->collections++;
    int more;
    do {
      SampleRecordClear(&record);
      more = CounterSourceRead(&record);
      CountRecord(&record, &places, result);
    } while (more);
  }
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
