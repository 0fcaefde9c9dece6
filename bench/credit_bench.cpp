// The output the service's credit rule allows under simulated Windows
// timing. The service's own sources run against the simulation of the
// tests (tests/generator/fake_clock, fake_pdh): a system time that moves
// only at each clock interrupt; yields of a chosen cost with a seeded
// jitter, read on a 10 MHz high-resolution counter and on the time-stamp
// counter in its 10 ns steps; runs of the jitter workload of a seeded
// length; and counters of which one in twenty takes steps of random size
// between collections while the others stand. The noisy machines are the
// stand-ins as measured under Wine (bench/timer_bench: the steps of a
// thousand yields and the workload's runs, whose estimates they match,
// not kinder), on both clock intervals and with yields four times slower;
// beside them, one where every input is predictable (passes of exactly one
// clock interval, yields and runs without jitter, every counter counting
// one a collection) and one without an invariant time-stamp counter: both
// must give nothing. The passes follow one another as they do while the
// reservoir is not full; time is simulated, so the figures are those of
// the model, not of this machine. A Windows program; scripts/bench runs it
// under Wine.
#include <windows.h>
#include <stdio.h>

#include <vector>

#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/clock_sample.h"
#include "generator/counter_source.h"
#include "generator/generator.h"
#include "generator/jitter_source.h"
#include "generator/sample_record.h"
#include "generator/sources.h"
#include "generator/timing_source.h"

namespace {

const int kCollectionEvery = COUNTER_COLLECTION_EVERY;
const int kPoolCycle = GENERATOR_POOL_CYCLE;
const int kBlockBytes = 8;
const int32_t kHeldCap = GENERATOR_ESTIMATE_CAP;
const int32_t kBlockAbove = GENERATOR_BLOCK_ENTROPY;
const int kCounters = 700;
const int kMovingOneIn = 20;
const double kSimulatedSeconds = 60.0;

// The generator's accounting: per source at most 70 held, a block once
// the sum of all but the richest exceeds 64.
struct Accounting {
  int32_t held[3];
  long blocks;
  uint64_t firstBlockNs;
  long long credited[3];
};

Accounting Model;
bool Seeded = false;

void Credit(int32_t index, int32_t estimate) {
  int32_t before = Model.held[index];
  Model.held[index] = before + estimate > kHeldCap ? kHeldCap : before + estimate;
  Model.credited[index] += Model.held[index] - before;
  int32_t sum = 0, richest = 0;
  for (int32_t held : Model.held) {
    sum += held;
    if (held > richest) richest = held;
  }
  if (sum - richest <= kBlockAbove) return;
  if (Model.blocks++ == 0) Model.firstBlockNs = FakeClockSimulatedNs();
  for (int32_t &held : Model.held) held = 0;
}

// Each sample of the record credited under the model, once the first
// pass has gone into the first seeding, uncredited.
void CreditRecord(const SampleRecord *record) {
  for (int32_t i = 0; Seeded && i < record->count; i++) {
    Credit(record->samples[i].entry, record->samples[i].credit);
  }
}

struct Machine {
  const char *what;
  uint64_t tickNs;
  uint64_t yieldNs;
  uint64_t jitterNs;
  uint64_t workloadSpreadNs;
  bool predictable;
  bool invariant;
};

void Measure(const Machine &machine) {
  FakeClockReset();
  FakePdhStillMachine(kCounters, machine.predictable ? 1 : kMovingOneIn);
  FakePdh.steadyWalk = machine.predictable;
  FakeCyclesInvariant(machine.invariant);
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  TimingSourceForget();
  ClockSampleForget();
  JitterSourceForget();
  FakeClockSimulateWindows(machine.tickNs, machine.yieldNs, machine.jitterNs, 2026, 2700,
                           machine.workloadSpreadNs);
  Model = Accounting();
  Seeded = false;
  std::vector<Sample> storage(COUNTER_RUN_SAMPLES);
  SampleRecord record = {storage.data(), (int32_t)storage.size(), 0};
  long passes = 0;
  while (FakeClockSimulatedNs() < (uint64_t)(kSimulatedSeconds * 1e9)) {
    SampleRecordClear(&record);
    TimingSample(nullptr, &record);
    JitterSample(&record);
    CreditRecord(&record);
    if (++passes % kCollectionEvery == 0 && CounterSourceCollect(query)) {
      int more;
      do {
        SampleRecordClear(&record);
        more = CounterSourceRead(&record);
        CreditRecord(&record);
      } while (more);
    }
    Seeded = true;
  }
  CounterSourceClose(&query);
  double seconds = (double)FakeClockSimulatedNs() / 1e9;
  long toClients = Model.blocks - Model.blocks / kPoolCycle;
  printf("%s\n  pass %.2f ms, %ld passes in %.0f s: credited entry 0 %lld, entry 1 %lld, entry 2 %lld;"
         " %ld bytes, %.2f bytes/s, first block ",
         machine.what, (double)FakeClockSimulatedNs() / 1e6 / (double)passes, passes, seconds,
         Model.credited[0], Model.credited[1], Model.credited[2], toClients * kBlockBytes,
         toClients * kBlockBytes / seconds);
  if (Model.blocks > 0) {
    printf("%.1f ms\n", (double)Model.firstBlockNs / 1e6);
  } else {
    printf("never\n");
  }
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  printf("Output under the service's credit rule, simulated Windows timing (%d counters; a\n"
         "counter collection every %d passes, its own cost not simulated)\n\n",
         kCounters, kCollectionEvery);
  const Machine machines[] = {
      {"as measured, clock interrupt 15.625 ms: yield 490 ns + up to 30 ns, run 2.7 us +- 65 ns",
       FAKE_TICK_DEFAULT_NS, 490, 30, 65, false, true},
      {"as measured, clock interrupt 1 ms (raised)", FAKE_TICK_RAISED_NS, 490, 30, 65, false, true},
      {"yields four times slower: 1960 ns + up to 120 ns", FAKE_TICK_DEFAULT_NS, 1960, 120, 65, false,
       true},
      {"all predictable: a pass of one 1 ms tick, no jitter, every counter +1", FAKE_TICK_RAISED_NS,
       100, 0, 0, true, true},
      {"as measured, but no invariant time-stamp counter", FAKE_TICK_DEFAULT_NS, 490, 30, 65, false,
       false},
  };
  for (const Machine &machine : machines) Measure(machine);
  return 0;
}
