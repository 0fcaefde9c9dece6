// The self-assessment: the service's own entropy sources run as its
// gatherer runs them, without a generator, and for each kind of sample the
// credit it earned set beside estimates of its min-entropy (NIST SP
// 800-90B, 6.3.1 to 6.3.6) and a verdict.
#ifndef HAVLO_TOOLS_ASSESS_H
#define HAVLO_TOOLS_ASSESS_H

#include <windows.h>
#include <pdh.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "tools/min_entropy.h"

enum AssessKindIndex {
  ASSESS_YIELDS,    // each thousand yields on the time-stamp counter, entry 0
  ASSESS_DURATION,  // the whole timing sample's yields on the high-resolution counter, entry 0
  ASSESS_CLOCK0,    // the clock sample of entry 0, every pass
  ASSESS_JITTER,    // one run of the jitter workload, entry 1
  ASSESS_COUNTERS,  // every performance counter value, entry 2
  ASSESS_CLOCK2,    // the clock sample of entry 2, every collection
  ASSESS_KINDS
};

// One place's samples as the estimators see them: an 8-bit symbol a
// sample of its value, the value's eight bytes XORed into one, and one of
// its difference from the place's previous value, from the place's second
// sample on. A function of a value has no more min-entropy than the
// value, so estimates of the symbols bound those of the values from
// below; the fold keeps what moves in the higher bytes. The clocks are
// taken in milliseconds, their resolution.
struct AssessPlace {
  bool seen;
  uint64_t previous;
  std::vector<unsigned char> raw;
  std::vector<unsigned char> differences;
};

// A kind: its samples place by place (every counter is a place of its
// own; the other kinds have one), and the credit its samples earned.
struct AssessKind {
  long samples;
  long credited;  // units (bits) the sources credited the samples
  std::vector<AssessPlace> places;
};

struct Assessment {
  long passes;
  long collections;
  AssessKind kinds[ASSESS_KINDS];
};

// Runs passes of the service's sources, after forgetting their past: a
// timing and a jitter sample every pass and a collection of query (none
// when null) every tenth, and fills result from the records they hand
// back; no generator takes part.
void AssessRun(PDH_HQUERY query, long passes, Assessment *result);

// Adds a sample of value at place (of kind's places) that earned credit.
void AssessAdd(AssessKind *kind, size_t place, uint64_t value, int32_t credit);

// One kind's figures: the credit per sample in bits (credited units over
// samples), the six estimates of its raw and of its difference symbols,
// each over all samples of each place (the places' sequences one after
// another), and the lowest of all twelve.
struct AssessFigures {
  double credit;
  MinEntropyEstimates raw;
  MinEntropyEstimates differences;
  double lowest;
};
void AssessEstimate(const AssessKind *kind, AssessFigures *figures);

// Whether the sources credit the kind at all (its samples can earn
// credit), and whether its credit per sample is at most half its lowest
// estimate.
bool AssessCredited(int kindIndex);
bool AssessJustified(const AssessKind *kind);

// The files AssessDump writes for a kind: its raw symbols, or its
// difference symbols.
const char *AssessFileName(int kindIndex, bool differences);

// Prints for each kind its entry, samples, credit per sample, lowest
// estimate, verdict ("credit justified", "credit exceeds half the
// estimate", or "not credited") and dump files, then the six estimates of
// its raw and of its difference symbols. Returns 1 when every credited
// kind is justified.
int AssessPrint(FILE *out, const Assessment *result);

// Writes each kind's symbols, one byte a sample, into directory, in the
// files AssessFileName names: the input of NIST's reference tool
// (ea_non_iid FILE 8). Returns 1, or 0 when a file cannot be written.
int AssessDump(const char *directory, const Assessment *result);

#endif
