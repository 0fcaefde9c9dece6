// The credit rule and the continuous health tests, platform-free: what a
// place's past predicts earns nothing; counters that move together are
// credited once; the health tests' cutoffs, failures and recoveries. Both
// trees run it, the host tree under the sanitizers.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "generator/credit.h"
#include "generator/health.h"
#include "generator/sample_record.h"

namespace {

const int kSamples = 40;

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

// Windows' system time in microseconds, read once a pass of exactly one
// clock interval: 15.625 ms rounds to 15 and 16 ms steps.
std::vector<uint64_t> Ticks(double intervalMs) {
  std::vector<uint64_t> values;
  for (int i = 0; i < kSamples; i++) values.push_back((uint64_t)(5000 + intervalMs * i) * 1000);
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

std::vector<uint64_t> Times(std::vector<uint64_t> values, uint64_t factor) {
  for (uint64_t &value : values) value *= factor;
  return values;
}

struct Row {
  const char *name;
  int32_t kind;
  std::vector<uint64_t> values;  // one a reading, as the source judges it
  bool credited;                 // a control that keeps its credit
  // The readings before the pattern is known: the first has nothing to be
  // judged by, and a cycle or a set of steps is new until each of its
  // values or steps has been seen once.
  int warmUp;
};

TEST(CreditRule, PredictableReadingsEarnNothingAndWanderingOnesKeepTheirCredit) {
  const int32_t kCounter = SAMPLE_KIND_COUNTER, kClock = SAMPLE_KIND_CLOCK,
                kDuration = SAMPLE_KIND_DURATION;
  const Row rows[] = {
      {"counter alternating 5, 9", kCounter, Repeat({5, 9}), false, 2},
      {"counter +1 every collection", kCounter, Steps(1, 1), false, 2},
      {"counter +4096 every collection", kCounter, Steps(77, 4096), false, 2},
      {"counter cycling 3, 1, 4", kCounter, Repeat({3, 1, 4}), false, 3},
      {"counter constant", kCounter, Repeat({12345}), false, 1},
      {"counter in a cycle of 8", kCounter, Repeat({17, 3, 99, 42, 7, 1000, 5, 250}), false, 8},
      // Longer standing than the memory is long: the one step size stays
      // in mind.
      {"counter standing 9 collections between ticks of 10 ms", kCounter, Ticking(100000, 9),
       false, 10},
      {"clock one 15.625 ms tick a pass (steps of 15 and 16 ms)", kClock, Ticks(15.625), false, 3},
      {"clock one 1 ms tick a pass", kClock, Ticks(1.0), false, 2},
      {"clock +3 ms every pass", kClock, Steps(5000000, 3000), false, 2},
      {"clock stopped", kClock, Repeat({5000000}), false, 1},
      {"duration constant", kDuration, Repeat({31250}), false, 1},
      {"duration alternating", kDuration, Repeat({31250, 31251}), false, 2},
      {"duration growing one count a pass", kDuration, Steps(31250, 1), false, 2},
      // The rule's memory is 8 readings: a cycle of 9 whose steps are all
      // different escapes it, as any unpredictable-looking sequence does.
      {"counter in a cycle of 9", kCounter, Repeat({0, 1, 3, 7, 15, 31, 63, 127, 255}), true, 1},
      {"counter wandering", kCounter, Wander(7, 4096), true, 1},
      {"clock wandering", kClock, Times(Wander(11, 50), 1000), true, 1},
      {"duration wandering", kDuration, Wander(13, 5000), true, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CreditPlace place = {};
    std::vector<int32_t> credits;
    for (uint64_t value : row.values) credits.push_back(CreditJudge(&place, row.kind, value));
    ASSERT_EQ(credits.size(), (size_t)kSamples);
    EXPECT_EQ(credits[0], 0) << "nothing to judge the first reading by";
    int32_t after = 0;
    for (int i = row.warmUp; i < kSamples; i++) after += credits[i];
    if (row.credited) {
      // A wandering walk may meet a remembered step now and then.
      EXPECT_GE(after, CREDIT_SAMPLE_ESTIMATE * (kSamples - row.warmUp) * 9 / 10);
    } else {
      EXPECT_EQ(after, 0);
    }
  }
}

// The wall-clock duration of the yields is credited nothing, however it
// wanders; the other kinds earn CREDIT_SAMPLE_ESTIMATE.
TEST(CreditRule, TheElapsedWallClockTimeIsNeverCredited) {
  CreditPlace place = {};
  int32_t credited = 0;
  for (uint64_t value : Wander(3, 5000)) credited += CreditJudge(&place, SAMPLE_KIND_ELAPSED, value);
  EXPECT_EQ(credited, 0);
  EXPECT_EQ(CreditOfKind(SAMPLE_KIND_ELAPSED), 0);
  for (int32_t kind : {SAMPLE_KIND_CLOCK, SAMPLE_KIND_DURATION, SAMPLE_KIND_COUNTER}) {
    EXPECT_EQ(CreditOfKind(kind), CREDIT_SAMPLE_ESTIMATE) << kind;
  }
}

// Counters that move together (every elapsed time, by the time since the
// last collection) tell one thing between them: of five that take the same
// wandering steps, only the first is credited; five that wander each its
// own way are all credited. The table is as small as the rule allows: one
// slot more than the readings of a collection.
TEST(CreditRule, PlacesThatTakeTheSameStepInACollectionAreCreditedOnce) {
  for (bool together : {true, false}) {
    SCOPED_TRACE(together ? "the same steps" : "steps of their own");
    CreditPlace places[5] = {};
    std::vector<uint64_t> walks[5];
    for (int c = 0; c < 5; c++) walks[c] = Wander(together ? 17 : 17 + 2 * c, 100000);
    uint64_t slots[6];
    CreditSteps steps = {slots, 6};
    int32_t first = 0, others = 0;
    for (int collection = 0; collection < kSamples; collection++) {
      CreditStepsForget(&steps);
      for (int c = 0; c < 5; c++) {
        // Each counter its own offset: only the steps are shared.
        uint64_t value = walks[c][(size_t)collection] + (uint64_t)c * 1000000007u;
        int32_t credit = CreditJudgeInCollection(&places[c], &steps, SAMPLE_KIND_COUNTER, value);
        if (collection < 2) continue;
        (c == 0 ? first : others) += credit;
      }
    }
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

// A step the collection's table holds is not credited again in that
// collection, but is once the next collection has forgotten it; a step of
// 0 (a counter that stands) is no shared step.
TEST(CreditRule, ACollectionForgetsItsStepsAtTheNext) {
  uint64_t slots[4];
  CreditSteps steps = {slots, 4};
  CreditPlace a = {}, b = {};
  CreditStepsForget(&steps);
  CreditJudgeInCollection(&a, &steps, SAMPLE_KIND_COUNTER, 100);
  CreditJudgeInCollection(&b, &steps, SAMPLE_KIND_COUNTER, 900);
  CreditStepsForget(&steps);
  EXPECT_EQ(CreditJudgeInCollection(&a, &steps, SAMPLE_KIND_COUNTER, 137), CREDIT_SAMPLE_ESTIMATE);
  EXPECT_EQ(CreditJudgeInCollection(&b, &steps, SAMPLE_KIND_COUNTER, 937), 0) << "a's step";
  CreditStepsForget(&steps);
  EXPECT_EQ(CreditJudgeInCollection(&b, &steps, SAMPLE_KIND_COUNTER, 1011), CREDIT_SAMPLE_ESTIMATE)
      << "a step of 74, new to b and to this collection";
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

// Feeds the values; returns the changes, and whether the kind passed
// after each.
struct Fed {
  std::vector<int32_t> changes;
  std::vector<int> passing;
};
Fed Feed(HealthTest *test, const std::vector<uint64_t> &values) {
  Fed fed;
  for (uint64_t v : values) {
    fed.changes.push_back(HealthTestFeed(test, v));
    fed.passing.push_back(HealthTestPassing(test));
  }
  return fed;
}

int Count(const std::vector<int32_t> &changes, int32_t change) {
  int n = 0;
  for (int32_t c : changes) n += c == change;
  return n;
}

// Values whose first differences are given, from 1000 on.
std::vector<uint64_t> FromDifferences(const std::vector<uint64_t> &differences) {
  std::vector<uint64_t> values = {1000};
  for (uint64_t d : differences) values.push_back(values.back() + d);
  return values;
}

TEST(HealthTest, ARunOfElevenEqualDifferencesFailsOnceAndAWholeWindowRecoversOnce) {
  for (int run : {HEALTH_REPETITION_CUTOFF - 1, HEALTH_REPETITION_CUTOFF}) {
    SCOPED_TRACE(std::to_string(run) + " equal differences");
    HealthTest test = {};
    std::vector<uint64_t> differences(run, 5);
    differences.push_back(6);
    Fed fed = Feed(&test, FromDifferences(differences));
    bool failed = run >= HEALTH_REPETITION_CUTOFF;
    EXPECT_EQ(fed.passing.back(), failed ? 0 : 1);
    EXPECT_EQ(Count(fed.changes, HEALTH_REPETITION_FAILED), failed ? 1 : 0);
    EXPECT_EQ(Count(fed.changes, HEALTH_UNCHANGED), (int)fed.changes.size() - (failed ? 1 : 0));
    if (!failed) continue;
    // Recovery: a whole window of passing differences after the failing
    // one (the 6 above is its first), no fewer; reported once.
    uint64_t value = 2000000;
    for (int i = 2; i < HEALTH_WINDOW; i++) {
      value += 1 + (uint64_t)(i * 37 % 101);
      ASSERT_EQ(HealthTestFeed(&test, value), HEALTH_UNCHANGED) << i;
      ASSERT_EQ(HealthTestPassing(&test), 0) << "recovered after " << i;
    }
    EXPECT_EQ(HealthTestFeed(&test, value + 1000), HEALTH_RECOVERED) << "a whole window passed";
    EXPECT_EQ(HealthTestPassing(&test), 1);
    EXPECT_EQ(HealthTestFeed(&test, value + 1999), HEALTH_UNCHANGED);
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
    Fed fed = Feed(&test, FromDifferences(differences));
    bool failed = share >= HEALTH_PROPORTION_CUTOFF;
    EXPECT_EQ(fed.passing.back(), failed ? 0 : 1);
    EXPECT_EQ(Count(fed.changes, HEALTH_PROPORTION_FAILED), failed ? 1 : 0);
  }
}

// A record takes samples up to its capacity, each copied whole, and
// refuses the rest and any sample longer than SAMPLE_MAX_BYTES.
TEST(SampleRecord, HoldsWhatFitsAndRefusesTheRest) {
  Sample storage[2];
  SampleRecord record = {storage, 2, 0};
  const unsigned char bytes[SAMPLE_MAX_BYTES + 1] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(SampleRecordAdd(&record, 0, SAMPLE_KIND_CLOCK, 0, 5, bytes, SAMPLE_MAX_BYTES + 1, 2), 0);
  EXPECT_EQ(SampleRecordAdd(&record, 2, SAMPLE_KIND_COUNTER, 7, 99, bytes, 8, 2), 1);
  EXPECT_EQ(SampleRecordAdd(&record, 0, SAMPLE_KIND_ELAPSED, 0, 4, bytes + 1, 4, 0), 1);
  EXPECT_EQ(SampleRecordFull(&record), 1);
  EXPECT_EQ(SampleRecordAdd(&record, 0, SAMPLE_KIND_CLOCK, 0, 5, bytes, 8, 2), 0);
  ASSERT_EQ(record.count, 2);
  EXPECT_EQ(storage[0].entry, 2);
  EXPECT_EQ(storage[0].place, 7);
  EXPECT_EQ(storage[0].value, 99u);
  EXPECT_EQ(std::vector<unsigned char>(storage[0].bytes, storage[0].bytes + 8),
            std::vector<unsigned char>(bytes, bytes + 8));
  EXPECT_EQ(storage[1].length, 4);
  EXPECT_EQ(storage[1].bytes[0], 2);
  EXPECT_EQ(storage[1].bytes[4], 0) << "nothing beyond its length";
  SampleRecordClear(&record);
  EXPECT_EQ(SampleRecordFull(&record), 0);
  SampleRecord none = {nullptr, 0, 0};
  EXPECT_EQ(SampleRecordAdd(&none, 0, SAMPLE_KIND_CLOCK, 0, 5, bytes, 8, 2), 0);
}

}  // namespace
