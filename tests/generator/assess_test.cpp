// The self-assessment over the simulated Windows timing of the tests'
// clock, yield and pdh.dll stand-ins: an honest noisy machine, whose
// credit the estimates bear out, and one whose counters step in a cycle
// of nine that the credit rule cannot see, whose credit they do not.
#include <gtest/gtest.h>

#include <string>

#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/counter_source.h"
#include "generator/credit.h"
#include "generator/sources.h"
#include "tools/assess.h"

namespace {

const long kPasses = 2000;
const int kCounters = 100;
const int kMovingOneIn = 20;

Assessment AssessSimulation(const std::vector<uint64_t> &sequence) {
  FakePdhStillMachine(kCounters, kMovingOneIn);
  FakePdh.sequence = sequence;
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  EXPECT_NE(query, nullptr);
  FakeClockSimulateWindows(FAKE_TICK_DEFAULT_NS, 300, 100, 7);
  Assessment result;
  AssessRun(query, kPasses, &result);
  CounterSourceClose(&query);
  return result;
}

TEST(Assess, TheNoisyMachinesCreditIsJustifiedForEveryKind) {
  Assessment result = AssessSimulation({});
  EXPECT_EQ(result.passes, kPasses);
  EXPECT_EQ(result.collections, kPasses / COUNTER_COLLECTION_EVERY);
  const AssessKind &timing = result.kinds[ASSESS_TIMING];
  EXPECT_EQ(timing.samples, kPasses);
  EXPECT_EQ(timing.symbols.size(), (size_t)kPasses - 1);
  EXPECT_GT(timing.credited, CREDIT_SAMPLE_ESTIMATE * kPasses * 8 / 10) << "the durations wander";
  // Only the moving counters' values after their first are credited.
  const AssessKind &counters = result.kinds[ASSESS_COUNTERS];
  long moving = kCounters / kMovingOneIn;
  EXPECT_LE(counters.samples, moving * (result.collections - 1));
  EXPECT_GT(counters.samples, moving * (result.collections - 1) * 9 / 10);
  EXPECT_EQ(counters.credited, CREDIT_SAMPLE_ESTIMATE * counters.samples);
  for (int k = 0; k < ASSESS_KINDS; k++) {
    SCOPED_TRACE(k);
    if (AssessCredited(&result.kinds[k])) {
      EXPECT_TRUE(AssessJustified(&result.kinds[k]));
    }
  }
  EXPECT_TRUE(AssessCredited(&timing));
  EXPECT_TRUE(AssessCredited(&counters));
  EXPECT_EQ(AssessPrint(stdout, &result), 1);
}

// Steps of k * 0x101 for k = 1 to 8 and back: nine different values and
// steps, so every value after the first lap is credited, but the bytes
// of each step cancel out: the symbols are nearly all one.
TEST(Assess, CreditThatTheEstimatesDoNotBearOutIsCalledSo) {
  std::vector<uint64_t> cycle = {0};
  for (uint64_t k = 1; k <= 8; k++) cycle.push_back(cycle.back() + k * 0x101);
  Assessment result = AssessSimulation(cycle);
  const AssessKind &counters = result.kinds[ASSESS_COUNTERS];
  ASSERT_TRUE(AssessCredited(&counters));
  EXPECT_FALSE(AssessJustified(&counters));
  EXPECT_TRUE(AssessJustified(&result.kinds[ASSESS_TIMING]));
  EXPECT_EQ(AssessPrint(stdout, &result), 0);
}

}  // namespace
