// havloassess [PASSES]
// Runs the havlo service's own entropy sources on this machine for PASSES
// gatherer passes (330 when not given: ten blocks' worth at one clock
// sample a pass), without a generator and without the service, and prints
// what each kind of sample is worth: how often it repeats, the units the
// service credits it, and an estimate of its min-entropy. Exit status 1
// for a bad argument or when the counters cannot be opened (the other
// kinds are still assessed).
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "generator/sources.h"
#include "tools/assess.h"

namespace {

const long kDefaultPasses = 330;
const long kMaxPasses = 10000000;

}  // namespace

int main(int argc, char **argv) {
  long passes = kDefaultPasses;
  if (argc > 2) {
    fprintf(stderr, "havloassess: too many arguments; usage: havloassess [PASSES]\n");
    return 1;
  }
  if (argc == 2) {
    char *end = nullptr;
    passes = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || passes < 1 || passes > kMaxPasses) {
      fprintf(stderr, "havloassess: PASSES must be a number from 1 to %ld\n", kMaxPasses);
      return 1;
    }
  }
  const int32_t sources[3] = {0, 1, 2};
  SourceTableSet(sources);
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  bool opened = query != nullptr;
  if (!opened) fprintf(stderr, "havloassess: the performance counters cannot be opened\n");
  printf("havloassess: the service's sources on this machine, %d counters\n", (int)CounterSourceCount());
  Assessment result;
  AssessRun(query, passes, &result);
  AssessPrint(stdout, &result);
  CounterSourceClose(&query);
  return opened ? 0 : 1;
}
