// Credit only for what a place's past does not predict, through the real
// sources over the scripted clock, high-resolution counter and PDH; and
// the continuous health tests of the two kinds that come from one place.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/health.h"
#include "generator/sources.h"
#include "sample_recorder.h"

namespace {

const int kSamples = 40;

enum Place { CLOCK0, COUNTER, DURATION };

struct Row {
  const char *name;
  Place place;
  std::vector<uint64_t> values;  // one a sample; the clock's in ms
  bool steadyWalk;               // the counter counts one a collection
  bool credited;                 // a control that keeps its credit
  // The readings before the pattern is known: the first has nothing to be
  // judged by, and a cycle or a set of steps is new until each of its
  // values or steps has been seen once.
  int warmUp;
};

std::vector<uint64_t> Repeat(std::vector<uint64_t> cycle) {
  std::vector<uint64_t> values;
  while (values.size() < (size_t)kSamples) values.push_back(cycle[values.size() % cycle.size()]);
  return values;
}

std::vector<uint64_t> Steps(uint64_t start, uint64_t step) {
  std::vector<uint64_t> values;
  for (int i = 0; i < kSamples; i++) values.push_back(start + step * (uint64_t)i);
  return values;
}

// Windows' system time read once a pass of exactly one clock interval:
// 15.625 ms rounds to 15 and 16 ms steps.
std::vector<uint64_t> Ticks(double intervalMs) {
  std::vector<uint64_t> values;
  for (int i = 0; i < kSamples; i++) values.push_back((uint64_t)(5000 + intervalMs * i));
  return values;
}

// A time counted in clock ticks, read more often than it ticks: it
// stands dwell readings, then steps by one tick.
std::vector<uint64_t> Ticking(uint64_t tick, int dwell) {
  std::vector<uint64_t> values;
  for (int i = 0; i < kSamples; i++) values.push_back(tick * (uint64_t)(i / dwell));
  return values;
}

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

// The estimates of kSamples samples of one place through the sources.
std::vector<int32_t> Credits(const Row &row) {
  RecordedSamples.clear();
  TimingSourceForget();
  std::vector<int32_t> credits;
  if (row.place == CLOCK0) {
    std::vector<ClockReading> readings;
    for (uint64_t ms : row.values) readings.push_back({(uint32_t)(ms / 1000), (uint32_t)(ms % 1000)});
    FakeClockScript(readings);
    for (int i = 0; i < kSamples; i++) ClockSample(0);
    for (const RecordedSample &s : RecordedSamples) credits.push_back(s.estimate);
  } else if (row.place == DURATION) {
    // Each pass reads the counter before and after its yields.
    std::vector<uint64_t> counts;
    for (uint64_t duration : row.values) {
      uint64_t before = 1000000 + counts.size() * 100000;
      counts.push_back(before);
      counts.push_back(before + duration);
    }
    FakeClockScript({}, counts);
    for (int i = 0; i < kSamples; i++) TimingSample(nullptr);
    for (size_t i = 2; i < RecordedSamples.size(); i += 3) credits.push_back(RecordedSamples[i].estimate);
  } else {
    FakePdhReset();
    FakePdh.objects = {{"Thread", {"t"}, {"c"}}};
    FakePdh.sequence = row.values;
    FakePdh.steadyWalk = row.steadyWalk;
    PDH_HQUERY query = nullptr;
    CounterSourceOpen(&query);
    for (int i = 0; i < kSamples; i++) {
      RecordedSamples.clear();
      CounterSourceCollect(query);
      credits.push_back(RecordedSamples.at(0).estimate);
    }
    CounterSourceClose(&query);
  }
  return credits;
}

TEST(Credit, PredictableReadingsEarnNothingAndWanderingOnesKeepTheirCredit) {
  const Row rows[] = {
      {"counter alternating 5, 9", COUNTER, Repeat({5, 9}), false, false, 2},
      {"counter +1 every collection", COUNTER, {}, true, false, 2},
      {"counter +4096 every collection", COUNTER, Steps(77, 4096), false, false, 2},
      {"counter cycling 3, 1, 4", COUNTER, Repeat({3, 1, 4}), false, false, 3},
      {"counter constant", COUNTER, Repeat({12345}), false, false, 1},
      {"counter in a cycle of 8", COUNTER, Repeat({17, 3, 99, 42, 7, 1000, 5, 250}), false, false, 8},
      // Longer standing than the memory is long: the one step size stays
      // in mind.
      {"counter standing 9 collections between ticks of 10 ms", COUNTER, Ticking(100000, 9), false,
       false, 10},
      {"clock one 15.625 ms tick a pass (steps of 15 and 16 ms)", CLOCK0, Ticks(15.625), false, false, 3},
      {"clock one 1 ms tick a pass", CLOCK0, Ticks(1.0), false, false, 2},
      {"clock +3 ms every pass", CLOCK0, Steps(5000, 3), false, false, 2},
      {"clock stopped", CLOCK0, Repeat({5000}), false, false, 1},
      {"duration constant", DURATION, Repeat({31250}), false, false, 1},
      {"duration alternating", DURATION, Repeat({31250, 31251}), false, false, 2},
      {"duration growing one count a pass", DURATION, Steps(31250, 1), false, false, 2},
      // The rule's memory is 8 readings: a cycle of 9 whose steps are all
      // different escapes it, as any unpredictable-looking sequence does.
      {"counter in a cycle of 9", COUNTER, Repeat({0, 1, 3, 7, 15, 31, 63, 127, 255}), false, true, 1},
      {"counter wandering", COUNTER, Wander(7, 4096), false, true, 1},
      {"clock wandering", CLOCK0, Wander(11, 50), false, true, 1},
      {"duration wandering", DURATION, Wander(13, 5000), false, true, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<int32_t> credits = Credits(row);
    ASSERT_EQ(credits.size(), (size_t)kSamples);
    EXPECT_EQ(credits[0], 0) << "nothing to judge the first reading by";
    int32_t after = 0;
    for (int i = row.warmUp; i < kSamples; i++) after += credits[i];
    if (row.credited) {
      // A wandering walk may meet a remembered step now and then.
      EXPECT_GE(after, SOURCE_SAMPLE_ESTIMATE * (kSamples - row.warmUp) * 9 / 10);
    } else {
      EXPECT_EQ(after, 0);
    }
  }
}

// Counters that move together (every elapsed time, by the time since the
// last collection) tell one thing between them: of five that take the same
// wandering steps, only the first is credited; five that wander each its
// own way are all credited.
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
      RecordedSamples.clear();
      CounterSourceCollect(query);
      if (collection < 2) continue;
      first += RecordedSamples.at(0).estimate;
      for (int c = 1; c < 5; c++) others += RecordedSamples.at(c).estimate;
    }
    CounterSourceClose(&query);
    const int32_t most = SOURCE_SAMPLE_ESTIMATE * (kSamples - 2);
    EXPECT_GE(first, most * 9 / 10);
    if (together) {
      EXPECT_EQ(others, 0);
    } else {
      // A walk may meet a remembered step, or another's, now and then.
      EXPECT_GE(others, 4 * most * 9 / 10);
    }
  }
}

// The cutoffs, worked out here from the formulas: the repetition count
// test's 1 + ceil(20 / 2), and the adaptive proportion test's smallest c
// with P(X >= c) < 2^-20 for X ~ B(512, 1/4), summed through lgamma.
TEST(HealthTest, CutoffsFollowFromTwoBitsAndAFalseAlarmRateOfTwoToTheMinus20) {
  EXPECT_EQ(HEALTH_REPETITION_CUTOFF, 1 + (int)ceil(20.0 / 2.0));
  const int n = 512;
  const double p = 0.25;
  auto tail = [&](int c) {
    double sum = 0;
    for (int k = c; k <= n; k++) {
      sum += exp(lgamma(n + 1.0) - lgamma(k + 1.0) - lgamma(n - k + 1.0) + k * log(p) +
                 (n - k) * log(1 - p));
    }
    return sum;
  };
  int c = 0;
  while (tail(c) >= pow(2.0, -20)) c++;
  EXPECT_EQ(HEALTH_PROPORTION_CUTOFF, c);
  EXPECT_EQ(c, 177);
}

// Feeds the values and returns the results.
std::vector<int> Feed(HealthTest *test, const std::vector<uint64_t> &values) {
  std::vector<int> results;
  for (uint64_t v : values) results.push_back(HealthTestFeed(test, v, "test"));
  return results;
}

// Values whose first differences are given, from 1000 on.
std::vector<uint64_t> FromDifferences(const std::vector<uint64_t> &differences) {
  std::vector<uint64_t> values = {1000};
  for (uint64_t d : differences) values.push_back(values.back() + d);
  return values;
}

TEST(HealthTest, ARunOfElevenEqualDifferencesFailsAndAWholeWindowRecovers) {
  for (int run : {HEALTH_REPETITION_CUTOFF - 1, HEALTH_REPETITION_CUTOFF}) {
    SCOPED_TRACE(std::to_string(run) + " equal differences");
    HealthTest test = {};
    std::vector<uint64_t> differences(run, 5);
    differences.push_back(6);
    std::vector<int> results = Feed(&test, FromDifferences(differences));
    bool failed = run >= HEALTH_REPETITION_CUTOFF;
    EXPECT_EQ(results.back(), failed ? 0 : 1);
    if (!failed) continue;
    // Recovery: a whole window of passing differences after the failing
    // one (the 6 above is its first), no fewer.
    uint64_t value = 2000000;
    for (int i = 2; i < HEALTH_WINDOW; i++) {
      value += 1 + (uint64_t)(i * 37 % 101);
      ASSERT_EQ(HealthTestFeed(&test, value, "test"), 0) << "recovered after " << i;
    }
    EXPECT_EQ(HealthTestFeed(&test, value + 1000, "test"), 1) << "a whole window passed";
  }
}

// A window of 512 differences in which the first one comes back as often
// as the cutoff says fails; one time fewer passes. The runs stay short,
// so the repetition count test has no part in it.
TEST(HealthTest, AProportionAtTheCutoffWithinAWindowFails) {
  for (int share : {HEALTH_PROPORTION_CUTOFF - 1, HEALTH_PROPORTION_CUTOFF}) {
    SCOPED_TRACE(std::to_string(share) + " of the window");
    HealthTest test = {};
    std::vector<uint64_t> differences;
    int placed = 0;
    for (int i = 0; i < HEALTH_WINDOW; i++) {
      bool reference = placed < share && i % 2 == 0;
      placed += reference;
      differences.push_back(reference ? 4 : 100 + (uint64_t)i);
    }
    std::vector<int> results = Feed(&test, FromDifferences(differences));
    EXPECT_EQ(results.back(), share >= HEALTH_PROPORTION_CUTOFF ? 0 : 1);
  }
}

// Through the timing source: a clock that steps one tick a pass fails its
// health test and is credited nothing, also where the credit rule alone
// would forget (a step that has not come back within 8 readings).
TEST(HealthTest, AFailedKindIsCreditedNothingThroughTheSource) {
  TimingSourceForget();
  RecordedSamples.clear();
  std::vector<ClockReading> readings;
  for (int i = 0; i < HEALTH_REPETITION_CUTOFF + 1; i++) readings.push_back({100, (uint32_t)(i * 16)});
  // Then steps that the credit rule would credit: each new.
  uint32_t ms = readings.back().milliseconds;
  for (int i = 1; i <= 20; i++) readings.push_back({100 + (ms += i) / 1000, ms % 1000});
  FakeClockScript(readings);
  for (size_t i = 0; i < readings.size(); i++) ClockSample(0);
  int32_t credited = 0;
  for (size_t i = HEALTH_REPETITION_CUTOFF + 1; i < RecordedSamples.size(); i++) {
    credited += RecordedSamples[i].estimate;
  }
  EXPECT_EQ(credited, 0);
}

}  // namespace
