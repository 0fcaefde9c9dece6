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
#include "generator/jitter_source.h"
#include "generator/timing_source.h"
#include "seeded_walk.h"
#include "source_samples.h"

namespace {

const int kSamples = 40;

std::vector<uint64_t> Wander(uint32_t seed, uint32_t steps) {
  return SeededWalk(seed, steps, kSamples);
}

class SourceCredit : public ::testing::Test {
 protected:
  void SetUp() override {
    FakePdhReset();
    FakeClockReset();
    TimingSourceForget();
    ClockSampleForget();
    JitterSourceForget();
  }
};

int32_t Sum(const Samples &samples, size_t from = 0) {
  int32_t sum = 0;
  for (size_t i = from; i < samples.size(); i++) sum += samples[i].credit;
  return sum;
}

Samples OfKind(const Samples &samples, int32_t kind) {
  Samples of;
  for (const Sample &sample : samples) {
    if (sample.kind == kind) of.push_back(sample);
  }
  return of;
}

// Counter values and both entries' clocks are fed as before, but earn
// nothing, however they wander: any local process reads them too.
TEST_F(SourceCredit, CountersAndClocksAreFedButEarnNothing) {
  FakePdh.objects = {{"Thread", {"t"}, {"a", "b", "c", "d", "e"}}};
  FakePdh.movingOneIn = 1;
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  std::vector<uint64_t> walk = Wander(23, 500);
  std::vector<ClockReading> readings;
  for (uint64_t ms : walk) readings.push_back({(uint32_t)(100 + ms / 1000), (uint32_t)(ms % 1000)});
  FakeClockScript(readings);
  Samples fed;
  for (int collection = 0; collection < kSamples / 2; collection++) {
    Samples samples = CollectionSamples(query);
    ASSERT_EQ(samples.size(), 6u);
    fed.insert(fed.end(), samples.begin(), samples.end());
    Samples clock = ClockSamples(0);
    fed.insert(fed.end(), clock.begin(), clock.end());
  }
  CounterSourceClose(&query);
  EXPECT_EQ(OfKind(fed, SAMPLE_KIND_COUNTER).size(), 5u * kSamples / 2);
  EXPECT_EQ(Sum(fed), 0);
}

// The steps of the yields and the runs of the workload that wander earn
// their credit once their places' memories have filled; a time-stamp
// counter that stands gives them nothing.
TEST_F(SourceCredit, StepsAndRunsThatWanderEarnTheirCredit) {
  for (bool wander : {true, false}) {
    SCOPED_TRACE(wander ? "wandering" : "standing");
    SetUp();
    FakeCounterWander(wander ? 77 : 0);
    Samples steps, runs;
    for (int pass = 0; pass < 8; pass++) {
      Samples timing = OfKind(TimingSamples(), SAMPLE_KIND_THOUSAND_YIELDS);
      ASSERT_EQ(timing.size(), (size_t)TIMING_STEPS);
      steps.insert(steps.end(), timing.begin(), timing.end());
      Samples jitter = JitterSamples();
      ASSERT_EQ(jitter.size(), (size_t)JITTER_SAMPLES);
      runs.insert(runs.end(), jitter.begin(), jitter.end());
    }
    EXPECT_EQ(Sum(Samples(steps.begin(), steps.begin() + CREDIT_WARM_UP)), 0);
    EXPECT_EQ(Sum(Samples(runs.begin(), runs.begin() + CREDIT_WARM_UP)), 0);
    int32_t mostSteps = CREDIT_THOUSAND_YIELDS * (int32_t)(steps.size() - CREDIT_WARM_UP);
    int32_t mostRuns = CREDIT_JITTER * (int32_t)(runs.size() - CREDIT_WARM_UP);
    if (wander) {
      EXPECT_GE(Sum(steps, CREDIT_WARM_UP), mostSteps * 9 / 10);
      EXPECT_GE(Sum(runs, CREDIT_WARM_UP), mostRuns * 9 / 10);
    } else {
      EXPECT_EQ(Sum(steps), 0);
      EXPECT_EQ(Sum(runs), 0);
    }
  }
}

// A jitter source whose runs all take the same time fails its health
// test (the repetition count at its credit of 1 bit: 21 equal
// differences) and is credited nothing, also where the credit rule alone
// would credit its runs, until a whole window has passed both tests.
TEST_F(SourceCredit, AFailedJitterSourceIsCreditedNothingUntilAWholeWindowPasses) {
  const int kStuck = 30;
  std::vector<uint64_t> cycles;
  for (int i = 0; i < kStuck; i++) {
    cycles.push_back(1000000u * (uint64_t)i);
    cycles.push_back(1000000u * (uint64_t)i + 7020);
  }
  FakeClockScript({}, {}, cycles);
  FakeCounterWander(31);
  Samples runs;
  for (int call = 0; call < 6; call++) {
    Samples jitter = JitterSamples();
    runs.insert(runs.end(), jitter.begin(), jitter.end());
  }
  ASSERT_EQ(runs.size(), 6u * JITTER_SAMPLES);
  // The window after the failure starts within the stuck runs and ends
  // HEALTH_WINDOW runs later: until then nothing, after it the credit.
  EXPECT_EQ(Sum(Samples(runs.begin(), runs.begin() + kStuck + HEALTH_WINDOW - 10)), 0);
  EXPECT_GT(Sum(runs, kStuck + HEALTH_WINDOW), 0);
  // The same wandering runs without the stuck start are credited at once.
  SetUp();
  FakeCounterWander(31);
  Samples fresh = JitterSamples();
  EXPECT_GT(Sum(fresh, CREDIT_WARM_UP), 0);
}

}  // namespace
