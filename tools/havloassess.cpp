// havloassess [--dump DIR] [PASSES]
// Runs the havlo service's own entropy sources on this machine for PASSES
// gatherer passes (2000 when not given), without a generator and without
// the service, and prints for each kind of sample its credit per sample
// beside the six min-entropy estimates of NIST SP 800-90B (6.3.1 to 6.3.6)
// on its values and on their differences, the lowest of them, a verdict
// and the files --dump writes for it into DIR, one 8-bit symbol a sample,
// for NIST's reference tool. Exit status 0 when every credited kind's
// credit is at most half its lowest estimate; 1 when one is not, for a
// bad argument, or when a dump cannot be written. Counters that cannot be
// opened, or a time-stamp counter that is not invariant, are said so: the
// kinds that need them are then empty.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "generator/clock.h"
#include "generator/counter_source.h"
#include "tools/assess.h"

namespace {

const long kDefaultPasses = 2000;
const long kMaxPasses = 10000000;

int Usage(const char *problem) {
  fprintf(stderr, "havloassess: %s; usage: havloassess [--dump DIR] [PASSES]\n", problem);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  long passes = kDefaultPasses;
  const char *dump = nullptr;
  bool passesGiven = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--dump") == 0) {
      if (i + 1 >= argc) return Usage("--dump needs a directory");
      dump = argv[++i];
      continue;
    }
    if (passesGiven) return Usage("too many arguments");
    char *end = nullptr;
    passes = strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || passes < 1 || passes > kMaxPasses) {
      fprintf(stderr, "havloassess: PASSES must be a number from 1 to %ld\n", kMaxPasses);
      return 1;
    }
    passesGiven = true;
  }
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  if (query == nullptr) {
    fprintf(stderr, "havloassess: the performance counters cannot be opened\n");
  }
  if (!CycleCountInvariant()) {
    fprintf(stderr,
            "havloassess: the time-stamp counter is not invariant: no steps and no jitter\n");
  }
  printf("havloassess: the service's sources on this machine, %d counters\n",
         (int)CounterSourceCount());
  Assessment result;
  AssessRun(query, passes, &result);
  int justified = AssessPrint(stdout, &result);
  CounterSourceClose(&query);
  bool dumped = dump == nullptr || AssessDump(dump, &result);
  if (!dumped) fprintf(stderr, "havloassess: the samples cannot be written into %s\n", dump);
  if (dumped && dump != nullptr) printf("the symbols are in %s\n", dump);
  return justified && dumped ? 0 : 1;
}
