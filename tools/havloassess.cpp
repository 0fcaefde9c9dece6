// havloassess [--dump DIR] [PASSES]
// Runs the havlo service's own entropy sources on this machine for PASSES
// gatherer passes (2000 when not given), without a generator and without
// the service, and prints for each kind of sample the service credits the
// credit per sample beside the lowest of three min-entropy estimates of
// NIST SP 800-90B, with a verdict. With --dump, also writes each kind's
// samples into DIR, one 8-bit symbol a sample, for NIST's reference tool.
// Exit status 0 when every credited kind's credit is justified; 1 when one
// exceeds its estimate, for a bad argument, when the counters cannot be
// opened (the other kinds are still assessed) or a dump cannot be written.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
  bool opened = query != nullptr;
  if (!opened) fprintf(stderr, "havloassess: the performance counters cannot be opened\n");
  printf("havloassess: the service's sources on this machine, %d counters\n", (int)CounterSourceCount());
  Assessment result;
  AssessRun(query, passes, &result);
  int justified = AssessPrint(stdout, &result);
  CounterSourceClose(&query);
  bool dumped = dump == nullptr || AssessDump(dump, &result);
  if (!dumped) fprintf(stderr, "havloassess: the samples cannot be written into %s\n", dump);
  return opened && justified && dumped ? 0 : 1;
}
