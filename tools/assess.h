// The self-assessment: the service's own entropy sources run as its
// gatherer runs them, without a generator, and for each kind of sample the
// service credits, the credit set beside an estimate of its min-entropy
// (NIST SP 800-90B) and a verdict.
#ifndef HAVLO_TOOLS_ASSESS_H
#define HAVLO_TOOLS_ASSESS_H

#include <windows.h>
#include <pdh.h>
#include <stdio.h>

#include <vector>

enum AssessKindIndex {
  ASSESS_TIMING,    // the yields' duration on the high-resolution counter
  ASSESS_CLOCK0,    // the clock sample of entry 0, every pass
  ASSESS_COUNTERS,  // the counter values that are credited
  ASSESS_CLOCK2,    // the clock sample of entry 2, every collection
  ASSESS_KINDS
};

// Each kind as the estimators see it: one 8-bit symbol a sample, the
// eight bytes of the sample's difference from its place's previous value
// XORed into one (for the clocks in milliseconds, their resolution). The counter values are
// taken only where the service credits them, each against its own
// counter's previous value: most counters stand still, and pooled with
// them the values that move would look rarer than they are.
struct AssessKind {
  long samples;
  long credited;  // units (bits) the sources credit the samples
  std::vector<unsigned char> symbols;
};

struct Assessment {
  long passes;
  long collections;
  AssessKind kinds[ASSESS_KINDS];
};

// Runs passes of the service's sources, after forgetting their past: a
// timing sample every pass and a collection of query (none when null)
// every tenth, and fills result from the records they hand back; no
// generator takes part.
void AssessRun(PDH_HQUERY query, long passes, Assessment *result);

// One kind's figures: the credit per sample in bits, the three estimates
// per sample and their lowest.
struct AssessFigures {
  double credit;
  double mcv;
  double markov;
  double tTuple;
  double estimate;
};
void AssessEstimate(const AssessKind *kind, AssessFigures *figures);

// Whether the kind is credited at all, and whether its credit per sample
// is at most its estimate.
bool AssessCredited(const AssessKind *kind);
bool AssessJustified(const AssessKind *kind);

// Prints one line per kind: samples, credit and estimates per sample, and
// the verdict of each credited kind, "credit justified" or "credit exceeds
// the estimate". Returns 1 when every credited kind is justified.
int AssessPrint(FILE *out, const Assessment *result);

// Writes each kind's symbols, one byte a sample, into directory as
// timing.bin, clock0.bin, counters.bin and clock2.bin: the input of NIST's
// reference tool (ea_non_iid FILE 8). Returns 1, or 0 when a file cannot be
// written.
int AssessDump(const char *directory, const Assessment *result);

#endif
