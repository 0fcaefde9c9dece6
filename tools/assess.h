// The self-assessment: the service's own entropy sources run as its
// gatherer runs them, without a generator, and what each kind of sample
// is worth on this machine.
#ifndef HAVLO_TOOLS_ASSESS_H
#define HAVLO_TOOLS_ASSESS_H

#include <windows.h>
#include <pdh.h>
#include <stdio.h>

#include <vector>

enum AssessKindIndex {
  ASSESS_TIMING,    // the elapsed time of a timing sample
  ASSESS_CLOCK0,    // the clock sample of entry 0, every pass
  ASSESS_COUNTERS,  // the counter values, each against its own counter
  ASSESS_CLOCK2,    // the clock sample of entry 2, every collection
  ASSESS_KINDS
};

struct AssessKind {
  long samples;
  long compared;  // samples that had a predecessor of the same kind
  long repeats;   // of those, the ones equal to it
  long credited;  // the units the sources credit them
  // The low byte of each sample's difference from its predecessor.
  std::vector<unsigned char> differences;
};

struct Assessment {
  long passes;
  long collections;
  AssessKind kinds[ASSESS_KINDS];
};

// Runs passes of the service's sources: a timing sample every pass and a
// collection of query (none when null) every tenth, and fills result.
// Stands in for the generator's AddSample, so a program that uses it links
// no generator. Values are compared as the sources read them: the timing
// sample as a signed 32-bit count of microseconds, the clock as
// microseconds since 1970, a counter as its 64-bit raw value.
void AssessRun(PDH_HQUERY query, long passes, Assessment *result);

// Prints one line per kind: samples, the share equal to their
// predecessor, the units credited, the most-common-value min-entropy per
// sample of the differences' low bytes.
void AssessPrint(FILE *out, const Assessment *result);

#endif
