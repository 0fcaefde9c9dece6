// The self-assessment. See assess.h.
#include "tools/assess.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "generator/clock_sample.h"
#include "generator/counter_source.h"
#include "generator/credit.h"
#include "generator/jitter_source.h"
#include "generator/sample_record.h"
#include "generator/sources.h"
#include "generator/timing_source.h"

namespace {

// Passes count from 1, so a run shorter than this makes no collection; with ten, 25 passes collect
// after passes 10 and 20.
const long kCollectionEvery = COUNTER_COLLECTION_EVERY;

struct KindName {
  const char *name;
  int32_t entry;
  int32_t sampleKind;
  const char *file;
  const char *differencesFile;
};
// The rows stand in the order of AssessKindIndex, because the same index picks a row here and an
// entry of Assessment::kinds. The clock has two rows that only the entry number tells apart.
const KindName kKinds[ASSESS_KINDS] = {
    {"each 1000 yields", 0, SAMPLE_KIND_THOUSAND_YIELDS, "yields.bin", "yields-diff.bin"},
    {"10000 yields", 0, SAMPLE_KIND_DURATION, "duration.bin", "duration-diff.bin"},
    {"clock", 0, SAMPLE_KIND_CLOCK, "clock0.bin", "clock0-diff.bin"},
    {"jitter", 1, SAMPLE_KIND_JITTER, "jitter.bin", "jitter-diff.bin"},
    {"counter values", 2, SAMPLE_KIND_COUNTER, "counters.bin", "counters-diff.bin"},
    {"clock", 2, SAMPLE_KIND_CLOCK, "clock2.bin", "clock2-diff.bin"},
};

// XORs the eight bytes into one, so a change in a high byte still shows: 0x1234 becomes 0x12 ^
// 0x34 = 0x26.
unsigned char Fold(uint64_t value) {
  unsigned char symbol = 0;
  for (int i = 0; i < 8; i++) symbol ^= (unsigned char)(value >> (8 * i));
  return symbol;
}

// The kind a sample is counted under, or -1 for one the assessment leaves
// out (the yields' wall-clock duration, a function of the clock).
int KindOf(const Sample &sample) {
  for (int k = 0; k < ASSESS_KINDS; k++) {
    if (kKinds[k].sampleKind == sample.kind && kKinds[k].entry == sample.entry) return k;
  }
  return -1;
}

void CountRecord(const SampleRecord *record, Assessment *result) {
  for (int32_t i = 0; i < record->count; i++) {
    const Sample &sample = record->samples[i];
    int k = KindOf(sample);
    if (k < 0) continue;
    // The division brings clock values to milliseconds before folding, so 1234567 counts as 1234;
    // otherwise digits below the clock's resolution would reach the symbols.
    uint64_t value = sample.kind == SAMPLE_KIND_CLOCK ? sample.value / 1000u : sample.value;
    // Only counters are split by place. A negative place goes to 0, since cast to size_t it would
    // be a huge index that AssessAdd would try to resize to.
    bool counter = sample.kind == SAMPLE_KIND_COUNTER && sample.place >= 0;
    size_t place = counter ? (size_t)sample.place : 0;
    AssessAdd(&result->kinds[k], place, value, sample.credit);
  }
}

// The places' symbols one after another.
std::vector<unsigned char> Symbols(const AssessKind *kind, bool differences) {
  std::vector<unsigned char> symbols;
  // Differences were taken within each place, so none spans the seam between two places. A place
  // without samples adds nothing.
  for (const AssessPlace &place : kind->places) {
    const std::vector<unsigned char> &own = differences ? place.differences : place.raw;
    symbols.insert(symbols.end(), own.begin(), own.end());
  }
  return symbols;
}

// The verdict's rule: at most half the lowest estimate, a margin for
// what the estimators cannot see.
bool Fits(const AssessFigures &figures) { return 2.0 * figures.credit <= figures.lowest; }

void PrintEstimates(FILE *out, const char *what, const MinEntropyEstimates &e) {
  fprintf(out,
          "    %-11s MCV %5.3f  collision %5.3f  Markov %5.3f  compression %5.3f  t-Tuple %5.3f"
          "  LRS %5.3f\n",
          what, e.mcv, e.collision, e.markov, e.compression, e.tTuple, e.lrs);
}

}  // namespace

/* see assess.h */
void AssessAdd(AssessKind *kind, size_t place, uint64_t value, int32_t credit) {
  // Places grow on demand, and skipped ones start unseen and empty. The pointer is taken after the
  // resize, which may move the elements.
  if (kind->places.size() <= place) kind->places.resize(place + 1);
  AssessPlace *at = &kind->places[place];
  kind->samples++;
  kind->credited += credit;
  at->raw.push_back(Fold(value));
  // A place's first sample has nothing to differ from, so n samples give n - 1 differences. The
  // subtraction wraps: 100, 103, 101 give 3 and 2^64 - 2, which fold to 3 and 1.
  if (at->seen) at->differences.push_back(Fold(value - at->previous));
  at->seen = true;
  at->previous = value;
}

/* see assess.h */
void AssessRun(PDH_HQUERY query, long passes, Assessment *result) {
  *result = Assessment();
  TimingSourceForget();
  ClockSampleForget();
  JitterSourceForget();
  // The record points into this buffer, which therefore must not be resized while the loop runs.
  std::vector<Sample> storage(COUNTER_RUN_SAMPLES);
  SampleRecord record = {storage.data(), (int32_t)storage.size(), 0};
  for (long pass = 1; pass <= passes; pass++) {
    SampleRecordClear(&record);
    TimingSample(nullptr, &record);
    JitterSample(&record);
    CountRecord(&record, result);
    result->passes++;
    // The collection is tried only on a pass that is due. One that fails is not counted, and the
    // run goes on with the next pass.
    if (pass % kCollectionEvery != 0 || !CounterSourceCollect(query)) continue;
    result->collections++;
    int more;
    do {
      SampleRecordClear(&record);
      // One collection may fill the record several times; each filling is counted before the next
      // clear discards it.
      more = CounterSourceRead(&record);
      CountRecord(&record, result);
    } while (more);
  }
}

/* see assess.h */
void AssessEstimate(const AssessKind *kind, AssessFigures *figures) {
  // Credit is an average, so 30 units over 40 samples give 0.75; a kind without samples gets 0
  // instead of a division by zero.
  figures->credit = kind->samples > 0 ? (double)kind->credited / (double)kind->samples : 0.0;
  std::vector<unsigned char> raw = Symbols(kind, false), differences = Symbols(kind, true);
  MinEntropyEstimate(raw.data(), raw.size(), &figures->raw);
  MinEntropyEstimate(differences.data(), differences.size(), &figures->differences);
  // Both views are needed: 10, 20, 30 look varied as values, yet their differences are all 10.
  figures->lowest = std::min(figures->raw.lowest, figures->differences.lowest);
}

/* see assess.h */
bool AssessCredited(int kindIndex) { return CreditOfKind(kKinds[kindIndex].sampleKind) > 0; }

/* see assess.h */
bool AssessJustified(const AssessKind *kind) {
  // Estimates afresh on each call; AssessPrint applies Fits to the figures it already holds
  // instead.
  AssessFigures figures;
  AssessEstimate(kind, &figures);
  return Fits(figures);
}

/* see assess.h */
const char *AssessFileName(int kindIndex, bool differences) {
  return differences ? kKinds[kindIndex].differencesFile : kKinds[kindIndex].file;
}

/* see assess.h */
int AssessPrint(FILE *out, const Assessment *result) {
  fprintf(out, "%ld passes, %ld collections\n", result->passes, result->collections);
  fprintf(out, "%-17s %5s %8s %7s %8s  %-31s %s\n", "kind", "entry", "samples", "credit", "estimate",
          "verdict", "dump");
  // Only a credited kind that fails clears this, so uncredited kinds never affect the result.
  int justified = 1;
  for (int k = 0; k < ASSESS_KINDS; k++) {
    const AssessKind &kind = result->kinds[k];
    AssessFigures figures;
    AssessEstimate(&kind, &figures);
    const char *verdict = "not credited";
    if (AssessCredited(k)) {
      // A credit of 1.0 fits a lowest estimate of 2.0 but not one of 1.9.
      bool fits = Fits(figures);
      verdict = fits ? "credit justified" : "credit exceeds half the estimate";
      if (!fits) justified = 0;
    }
    // The column widths repeat those of the heading above, so the two formats must change
    // together.
    fprintf(out, "%-17s %5d %8ld %7.3f %8.3f  %-31s %s, %s\n", kKinds[k].name,
            (int)kKinds[k].entry, kind.samples, figures.credit, figures.lowest, verdict,
            kKinds[k].file, kKinds[k].differencesFile);
    PrintEstimates(out, "raw", figures.raw);
    PrintEstimates(out, "difference", figures.differences);
  }
  fprintf(out,
          "credit: the bits the sources credited a sample, on average; estimate: the lowest of the\n"
          "min-entropy estimates of NIST SP 800-90B (6.3.1 to 6.3.6) in bits a sample, on 8-bit\n"
          "symbols of each sample's value and of its difference from its place's previous one (the\n"
          "eight bytes XORed into one; clocks in ms; each counter a place of its own); a credited\n"
          "kind is justified when its credit is at most half that estimate\n");
  return justified;
}

/* see assess.h */
int AssessDump(const char *directory, const Assessment *result) {
  // A failure is remembered but does not stop the loop, so the remaining files are still written.
  int written = 1;
  for (int k = 0; k < ASSESS_KINDS; k++) {
    for (bool differences : {false, true}) {
      std::string path = std::string(directory) + "\\" + AssessFileName(k, differences);
      // Binary mode matters: text mode on Windows would write a symbol of 0x0A as two bytes.
      FILE *file = fopen(path.c_str(), "wb");
      if (file == nullptr) {
        written = 0;
        continue;
      }
      std::vector<unsigned char> symbols = Symbols(&result->kinds[k], differences);
      // A kind without symbols leaves an empty file, which is no failure.
      if (!symbols.empty() && fwrite(symbols.data(), 1, symbols.size(), file) != symbols.size()) {
        written = 0;
      }
      // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
      if (fclose(file) != 0) written = 0;
    }
  }
  return written;
}
