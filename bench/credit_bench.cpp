// The credit of the entropy sources under simulated Windows timing, the
// rule that credits every clock sample and counter value (the earlier one)
// beside the rule that credits nothing for a repeat (the service's), in
// one run over the same samples. The service's own sources run against
// the simulation of the tests (tests/generator/fake_clock, fake_pdh): a
// system time that moves only at each clock interrupt, a yield of a chosen
// cost, and counters of which one in twenty moves between collections.
// The passes follow one another as they do while the reservoir is not
// full; time is simulated, so the figures are those of the model, not of
// this machine. A Windows program; scripts/bench runs it under Wine.
#include <windows.h>
#include <stdio.h>

#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/generator.h"
#include "generator/sources.h"

namespace {

const int kCollectionEvery = COUNTER_COLLECTION_EVERY;
const int kPoolCycle = GENERATOR_POOL_CYCLE;
const int kBlockBytes = 8;
const int32_t kHeldCap = GENERATOR_ESTIMATE_CAP;
const int32_t kBlockAbove = GENERATOR_BLOCK_ENTROPY;
const int kCounters = 700;
const int kMovingOneIn = 20;
const double kSimulatedSeconds = 120.0;

// The generator's accounting under one rule: per source at most 70 held,
// a block once the sum of all but the richest exceeds 64.
struct Rule {
  int32_t held[3];
  long blocks;
  uint64_t firstBlockNs;
  long long credited[3];
  long long fromRepeats[3];
};

Rule Earlier, Service;
bool Seeded = false;

void Credit(Rule *rule, int32_t index, int32_t estimate, bool repeat) {
  int32_t before = rule->held[index];
  rule->held[index] = before + estimate > kHeldCap ? kHeldCap : before + estimate;
  rule->credited[index] += rule->held[index] - before;
  if (repeat) rule->fromRepeats[index] += rule->held[index] - before;
  int32_t sum = 0, richest = 0;
  for (int32_t held : rule->held) {
    sum += held;
    if (held > richest) richest = held;
  }
  if (sum - richest <= kBlockAbove) return;
  if (rule->blocks++ == 0) rule->firstBlockNs = FakeClockSimulatedNs();
  for (int32_t &held : rule->held) held = 0;
}

double Share(long long part, long long whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

void Measure(const char *what, uint64_t tickNs, uint64_t yieldNs) {
  FakePdhStillMachine(kCounters, kMovingOneIn);
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  FakeClockSimulateWindows(tickNs, yieldNs);
  Earlier = Rule();
  Service = Rule();
  Seeded = false;
  long passes = 0;
  while (FakeClockSimulatedNs() < (uint64_t)(kSimulatedSeconds * 1e9)) {
    TimingSample(nullptr);
    if (++passes % kCollectionEvery == 0) CounterSourceCollect(query);
    Seeded = true;  // the first pass goes into the first seeding, uncredited
  }
  CounterSourceClose(&query);
  double seconds = (double)FakeClockSimulatedNs() / 1e9;
  printf("%s (pass %.1f ms, %ld passes, %.0f s)\n", what,
         (double)TIMING_YIELDS * (double)yieldNs / 1e6, passes, seconds);
  const Rule *rules[2] = {&Earlier, &Service};
  const char *names[2] = {"every sample credited", "repeats credited 0"};
  for (int r = 0; r < 2; r++) {
    const Rule &rule = *rules[r];
    long long all = rule.credited[0] + rule.credited[1] + rule.credited[2];
    long long repeats = rule.fromRepeats[0] + rule.fromRepeats[1] + rule.fromRepeats[2];
    long toClients = rule.blocks - rule.blocks / kPoolCycle;
    printf("  %-22s %6.1f%% %8.1f%% %9.1f%% %10.2f", names[r], Share(repeats, all),
           Share(rule.fromRepeats[0], rule.credited[0]), Share(rule.fromRepeats[2], rule.credited[2]),
           toClients * kBlockBytes / seconds);
    if (rule.blocks > 0) {
      printf(" %8.0f ms\n", (double)rule.firstBlockNs / 1e6);
    } else {
      printf("    never\n");
    }
  }
}

}  // namespace

// The generator's place: each sample credited under both rules. The
// earlier rule credited every 8-byte sample (clock or counter value).
int AddSample(int32_t sourceIndex, const unsigned char *, int32_t count, int32_t estimate) {
  if (!Seeded || sourceIndex < 0 || sourceIndex > 2) return 1;
  int32_t earlier = count == 8 ? SOURCE_SAMPLE_ESTIMATE : 0;
  Credit(&Earlier, sourceIndex, earlier, estimate == 0 && earlier != 0);
  Credit(&Service, sourceIndex, estimate, false);
  return 1;
}

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  printf("Entropy credit under simulated Windows timing (%d counters, one in %d moving; a\n"
         "counter collection every %d passes, its own cost not simulated)\n",
         kCounters, kMovingOneIn, kCollectionEvery);
  printf("%-24s%s\n", "", "   credited units from repeats      output   first byte");
  printf("%-24s%s\n", "", "     all   clock 0   counters    bytes/s  (simulated)");
  Measure("clock interrupt 15.625 ms, yield 0.3 us", FAKE_TICK_DEFAULT_NS, 300);
  Measure("clock interrupt 15.625 ms, yield 1.2 us", FAKE_TICK_DEFAULT_NS, 1200);
  Measure("clock interrupt 1 ms (raised), yield 0.3 us", FAKE_TICK_RAISED_NS, 300);
  Measure("a clock of 100 ns steps, as Wine's, yield 1.2 us", 100, 1200);
  return 0;
}
