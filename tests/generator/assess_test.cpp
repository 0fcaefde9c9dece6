// The self-assessment over the simulated Windows timing of the tests'
// clock, yield and pdh.dll stand-ins: a clock that moves at each clock
// interrupt, passes of 3 ms, and counters of which one in twenty moves.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/sources.h"
#include "tools/assess.h"
#include "tools/min_entropy.h"

namespace {

const uint64_t kYieldNs = 300;  // a pass of 10000 yields: 3 ms
const long kPasses = 330;
const int kCounters = 100;
const int kMovingOneIn = 20;

double McvBound(double p, double count) { return -log2(p + 2.576 * sqrt(p * (1 - p) / (count - 1))); }

TEST(Assess, TellsRepeatsAndCreditOnTheSimulatedWindowsClock) {
  const uint64_t ticks[] = {FAKE_TICK_DEFAULT_NS, FAKE_TICK_RAISED_NS};
  for (uint64_t tick : ticks) {
    SCOPED_TRACE("tick " + std::to_string(tick) + " ns");
    FakePdhStillMachine(kCounters, kMovingOneIn);
    PDH_HQUERY query = nullptr;
    CounterSourceOpen(&query);
    ASSERT_NE(query, nullptr);
    FakeClockSimulateWindows(tick, kYieldNs);
    Assessment result;
    AssessRun(query, kPasses, &result);
    CounterSourceClose(&query);

    // The clock sample of pass k reads the time k * 3 ms, rounded down to
    // the tick; it repeats whenever no tick ended since the pass before.
    const uint64_t pass = TIMING_YIELDS * kYieldNs;
    long moves = 0;
    for (long k = 2; k <= kPasses; k++) moves += (k * pass) / tick != ((k - 1) * pass) / tick;
    const AssessKind &clock = result.kinds[ASSESS_CLOCK0];
    EXPECT_EQ(clock.samples, kPasses);
    EXPECT_EQ(clock.compared, kPasses - 1);
    EXPECT_EQ(clock.repeats, kPasses - 1 - moves);
    EXPECT_EQ(clock.credited, SOURCE_SAMPLE_ESTIMATE * (1 + moves)) << "the first and each move";
    if (tick == FAKE_TICK_DEFAULT_NS) {
      EXPECT_GT(clock.repeats, clock.compared / 2);
    } else {
      EXPECT_EQ(clock.repeats, 0);
    }

    const AssessKind &timing = result.kinds[ASSESS_TIMING];
    EXPECT_EQ(timing.samples, kPasses);
    EXPECT_EQ(timing.credited, 0);

    // 33 collections; after the first, 95 of every 100 values repeat, and
    // each of the 5 others moves by 1: differences 0 and 1, p = 0.95.
    const long collections = kPasses / 10;
    const long moving = kCounters / kMovingOneIn;
    const AssessKind &counters = result.kinds[ASSESS_COUNTERS];
    EXPECT_EQ(result.collections, collections);
    EXPECT_EQ(counters.samples, collections * kCounters);
    EXPECT_EQ(counters.compared, (collections - 1) * kCounters);
    EXPECT_EQ(counters.repeats, (collections - 1) * (kCounters - moving));
    EXPECT_EQ(counters.credited, SOURCE_SAMPLE_ESTIMATE * (kCounters + (collections - 1) * moving));
    double p = (double)(kCounters - moving) / kCounters;
    EXPECT_NEAR(McvMinEntropy(counters.differences.data(), counters.differences.size()),
                McvBound(p, (double)counters.compared), 1e-9);

    // Collections lie 30 ms apart, beyond either tick: their clock moves.
    const AssessKind &clock2 = result.kinds[ASSESS_CLOCK2];
    EXPECT_EQ(clock2.samples, collections);
    EXPECT_EQ(clock2.repeats, 0);
    EXPECT_EQ(clock2.credited, SOURCE_SAMPLE_ESTIMATE * collections);
  }
}

}  // namespace
