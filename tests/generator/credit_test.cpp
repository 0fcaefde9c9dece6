// The credit rule and the health tests as the sources apply them, over
// the scripted clock, high-resolution counter and PDH (the rule itself:
// credit_rule_test.cpp).
#include <gtest/gtest.h>

#include <vector>

#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/clock_sample.h"
#include "generator/counter_source.h"
#include "generator/credit.h"
#include "generator/health.h"
#include "generator/timing_source.h"
#include "source_samples.h"

namespace {

const int kSamples = 40;

// A seeded walk of random steps.
std::vector<uint64_t> Wander(uint32_t seed, uint32_t steps) {
  std::vector<uint64_t> values;
  uint64_t value = 1000;
  for (int i = 0; i < kSamples; i++) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    value += 1 + seed % steps;
    values.push_back(value);
  }
  return values;
}

// Of five counters that take the same wandering steps, only the first is
// credited; five that wander each its own way are all credited.
TEST(Credit, CountersThatTakeTheSameStepInACollectionAreCreditedOnce) {
  for (bool together : {true, false}) {
    SCOPED_TRACE(together ? "the same steps" : "steps of their own");
    FakePdhReset();
    FakePdh.objects = {{"Thread", {"t"}, {"a", "b", "c", "d", "e"}}};
    if (together) FakePdh.sequence = Wander(17, 100000);
    PDH_HQUERY query = nullptr;
    CounterSourceOpen(&query);
    int32_t first = 0, others = 0;
    for (int collection = 0; collection < kSamples; collection++) {
      Samples samples = CollectionSamples(query);
      if (collection < 2) continue;
      for (const Sample &sample : samples) {
        if (sample.kind != SAMPLE_KIND_COUNTER) continue;
        (sample.place == 0 ? first : others) += sample.credit;
      }
    }
    CounterSourceClose(&query);
    const int32_t most = CREDIT_SAMPLE_ESTIMATE * (kSamples - 2);
    EXPECT_GE(first, most * 9 / 10);
    if (together) {
      EXPECT_EQ(others, 0);
    } else {
      // A walk may meet a remembered step, or another's, now and then.
      EXPECT_GE(others, 4 * most * 9 / 10);
    }
  }
}

// A clock that steps one tick a pass fails its health test and is
// credited nothing, also where the credit rule alone would forget (a step
// that has not come back within 8 readings).
TEST(HealthTest, AFailedKindIsCreditedNothingThroughTheSource) {
  TimingSourceForget();
  ClockSampleForget();
  std::vector<ClockReading> readings;
  for (int i = 0; i < HEALTH_REPETITION_CUTOFF + 1; i++) readings.push_back({100, (uint32_t)(i * 16)});
  // Then steps that the credit rule would credit: each new.
  uint32_t ms = readings.back().milliseconds;
  for (int i = 1; i <= 20; i++) readings.push_back({100 + (ms += i) / 1000, ms % 1000});
  FakeClockScript(readings);
  Samples clocks;
  for (size_t i = 0; i < readings.size(); i++) clocks.push_back(ClockSamples(0).at(0));
  int32_t credited = 0;
  for (size_t i = HEALTH_REPETITION_CUTOFF + 1; i < clocks.size(); i++) credited += clocks[i].credit;
  EXPECT_EQ(credited, 0);
}

}  // namespace
