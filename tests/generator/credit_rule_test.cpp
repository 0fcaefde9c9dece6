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
#include "seeded_walk.h"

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

std::vector<uint64_t> Wander(uint32_t seed, uint32_t steps) {
  return SeededWalk(seed, steps, kSamples);
}

std::vector<uint64_t> Times(std::vector<uint64_t> values, uint64_t factor) {
  for (uint64_t &value : values) value *= factor;
  return values;
}

// A credited kind: the rule judges every kind alike; which kinds earn
// anything is the kinds' own credit (below).
const int32_t kCredited = SAMPLE_KIND_THOUSAND_YIELDS;
const int32_t kCredit = CREDIT_THOUSAND_YIELDS;

struct Row {
  const char *name;
  std::vector<uint64_t> values;  // one a reading, as the source judges it
  bool credited;                 // a control that keeps its credit
};

// A predictable place earns nothing from its first reading on: while its
// memories fill it earns nothing anyway, and by then its pattern is known.
// A place that wanders earns nothing while they fill, then keeps its
// credit.
TEST(CreditRule, PredictableReadingsEarnNothingAndWanderingOnesKeepTheirCredit) {
  std::vector<uint64_t> growing;
  for (uint64_t i = 0; i < (uint64_t)kSamples; i++) growing.push_back(5000 + 7 * i * (i + 1) / 2);
  const Row rows[] = {
      {"counter alternating 5, 9", Repeat({5, 9}), false},
      {"counter +1 every collection", Steps(1, 1), false},
      {"counter +4096 every collection", Steps(77, 4096), false},
      {"counter cycling 3, 1, 4", Repeat({3, 1, 4}), false},
      {"counter constant", Repeat({12345}), false},
      {"counter in a cycle of 8", Repeat({17, 3, 99, 42, 7, 1000, 5, 250}), false},
      // Longer standing than the memory is long: the one step size stays
      // in mind.
      {"counter standing 9 collections between ticks of 10 ms", Ticking(100000, 9), false},
      // A step that grows by a constant: its second difference repeats.
      {"counter whose step grows by 7 every collection", growing, false},
      {"clock one 15.625 ms tick a pass (steps of 15 and 16 ms)", Ticks(15.625), false},
      {"clock one 1 ms tick a pass", Ticks(1.0), false},
      {"clock +3 ms every pass", Steps(5000000, 3000), false},
      {"clock stopped", Repeat({5000000}), false},
      {"duration constant", Repeat({31250}), false},
      {"duration alternating", Repeat({31250, 31251}), false},
      {"duration growing one count a pass", Steps(31250, 1), false},
      // The rule's memory is 8 readings: a cycle of 9 whose steps and
      // changes of step are all different escapes it, as any
      // unpredictable-looking sequence does.
      {"counter in a cycle of 9", Repeat({0, 1, 3, 7, 15, 31, 63, 127, 255}), true},
      {"counter wandering", Wander(7, 4096), true},
      {"clock wandering", Times(Wander(11, 500), 1000), true},
      {"duration wandering", Wander(13, 5000), true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CreditPlace place = {};
    std::vector<int32_t> credits;
    for (uint64_t value : row.values) credits.push_back(CreditJudge(&place, kCredited, value));
    ASSERT_EQ(credits.size(), (size_t)kSamples);
    int32_t warming = 0, after = 0;
    for (int i = 0; i < kSamples; i++) (i < CREDIT_WARM_UP ? warming : after) += credits[(size_t)i];
    EXPECT_EQ(warming, 0) << "credited while the memories filled";
    if (row.credited) {
      // A wandering walk may meet a remembered step now and then.
      EXPECT_GE(after, kCredit * (kSamples - CREDIT_WARM_UP) * 9 / 10);
    } else {
      EXPECT_EQ(after, 0);
    }
  }
}

// The first reading after the memories have filled is judged as any later
// one: a place that wanders earns its credit at once.
TEST(CreditRule, APlaceEarnsFromTheFirstReadingAfterItsMemoriesHaveFilled) {
  CreditPlace place = {};
  std::vector<uint64_t> walk = Wander(29, 1 << 20);
  for (int i = 0; i < CREDIT_WARM_UP; i++) {
    ASSERT_EQ(CreditJudge(&place, kCredited, walk[(size_t)i]), 0) << i;
  }
  EXPECT_EQ(CreditJudge(&place, kCredited, walk[CREDIT_WARM_UP]), kCredit);
}

// A reading whose value the memory holds still shows its step, and the
// step is remembered: after 1000, 2000, 1000, 5000, the reading 4000
// takes the step of -1000 seen at the repeated 1000, and earns nothing,
// while 5000 (new value, new step, new change of step) earns its credit.
TEST(CreditRule, AValueThatRepeatsStillTeachesItsStep) {
  CreditPlace place = {};
  std::vector<uint64_t> walk = Wander(5, 4096);
  for (int i = 0; i < CREDIT_WARM_UP; i++) CreditJudge(&place, kCredited, 1000000000u + walk[(size_t)i]);
  std::vector<int32_t> credits;
  for (uint64_t value : {1000, 2000, 1000, 5000, 4000}) {
    credits.push_back(CreditJudge(&place, kCredited, value));
  }
  EXPECT_EQ(credits[2], 0) << "a value the memory holds";
  EXPECT_EQ(credits[3], kCredit) << "new in every way";
  EXPECT_EQ(credits[4], 0) << "the step of the repeated value";
}

// What any local process can read, or what another credited kind already
// measures, earns nothing however it wanders: the clock, the performance
// counters, the yields' wall-clock and whole duration. The steps of the
// yields and the runs of the jitter workload, timed on a counter no other
// process reads, earn their credit.
TEST(CreditRule, OnlyWhatNoOtherProcessReadsIsCredited) {
  for (int32_t kind :
       {SAMPLE_KIND_ELAPSED, SAMPLE_KIND_CLOCK, SAMPLE_KIND_DURATION, SAMPLE_KIND_COUNTER}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(CreditOfKind(kind), 0);
    CreditPlace place = {};
    int32_t credited = 0;
    for (uint64_t value : Wander(3, 5000)) credited += CreditJudge(&place, kind, value);
    EXPECT_EQ(credited, 0);
  }
  EXPECT_EQ(CreditOfKind(SAMPLE_KIND_THOUSAND_YIELDS), 2);
  EXPECT_EQ(CreditOfKind(SAMPLE_KIND_JITTER), 1);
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
        int32_t credit = CreditJudgeInCollection(&places[c], &steps, kCredited, value);
        if (collection < CREDIT_WARM_UP) continue;
        (c == 0 ? first : others) += credit;
      }
    }
    const int32_t most = kCredit * (kSamples - CREDIT_WARM_UP);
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
// collection, but is once the next collection has forgotten it.
TEST(CreditRule, ACollectionForgetsItsStepsAtTheNext) {
  uint64_t slots[4];
  CreditSteps steps = {slots, 4};
  CreditPlace a = {}, b = {};
  std::vector<uint64_t> walkA = Wander(41, 1 << 20), walkB = Wander(43, 1 << 20);
  for (int i = 0; i < CREDIT_WARM_UP; i++) {
    CreditStepsForget(&steps);
    CreditJudgeInCollection(&a, &steps, kCredited, walkA[(size_t)i]);
    CreditJudgeInCollection(&b, &steps, kCredited, 1u << 30 | walkB[(size_t)i]);
  }
  uint64_t atA = walkA[CREDIT_WARM_UP - 1], atB = 1u << 30 | walkB[CREDIT_WARM_UP - 1];
  CreditStepsForget(&steps);
  EXPECT_EQ(CreditJudgeInCollection(&a, &steps, kCredited, atA + 37), kCredit);
  EXPECT_EQ(CreditJudgeInCollection(&b, &steps, kCredited, atB + 37), 0) << "a's step";
  CreditStepsForget(&steps);
  EXPECT_EQ(CreditJudgeInCollection(&b, &steps, kCredited, atB + 37 + 74), kCredit)
      << "a step of 74, new to b and to this collection";
}

// The cutoffs, worked out here from the formulas: the repetition count
// test's 1 + ceil(20 / H), and the adaptive proportion test's smallest c
// with P(X >= c) < 2^-20 for X ~ B(512, 2^-H), summed through lgamma; for
// the two credits the sources give, 2 bits (the steps of the yields) and
// 1 bit (a run of the jitter workload).
TEST(HealthTest, CutoffsFollowFromTheCreditAndAFalseAlarmRateOfTwoToTheMinus20) {
  for (int bits : {1, 2}) {
    SCOPED_TRACE(bits);
    const int n = 512;
    const double p = pow(2.0, -bits);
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
    EXPECT_EQ(HealthCutoffsFor(bits).repetition, 1 + (int)ceil(20.0 / bits));
    EXPECT_EQ(HealthCutoffsFor(bits).proportion, c);
  }
  EXPECT_EQ(HealthCutoffsFor(2).repetition, 11);
  EXPECT_EQ(HealthCutoffsFor(2).proportion, 177);
  EXPECT_EQ(HealthCutoffsFor(1).repetition, 21);
}

// The tests below run at the steps' credit.
const int32_t kBits = 2;
const HealthCutoffs kCutoffs = HealthCutoffsFor(kBits);

// Feeds the values; returns the changes, and whether the kind passed
// after each.
struct Fed {
  std::vector<int32_t> changes;
  std::vector<int> passing;
};
Fed Feed(HealthTest *test, const std::vector<uint64_t> &values) {
  Fed fed;
  for (uint64_t v : values) {
    fed.changes.push_back(HealthTestFeed(test, kBits, v));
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
  for (int run : {kCutoffs.repetition - 1, kCutoffs.repetition}) {
    SCOPED_TRACE(std::to_string(run) + " equal differences");
    HealthTest test = {};
    std::vector<uint64_t> differences(run, 5);
    differences.push_back(6);
    Fed fed = Feed(&test, FromDifferences(differences));
    bool failed = run >= kCutoffs.repetition;
    EXPECT_EQ(fed.passing.back(), failed ? 0 : 1);
    EXPECT_EQ(Count(fed.changes, HEALTH_REPETITION_FAILED), failed ? 1 : 0);
    EXPECT_EQ(Count(fed.changes, HEALTH_UNCHANGED), (int)fed.changes.size() - (failed ? 1 : 0));
    if (!failed) continue;
    // Recovery: a whole window of passing differences after the failing
    // one (the 6 above is its first), no fewer; reported once.
    uint64_t value = 2000000;
    for (int i = 2; i < HEALTH_WINDOW; i++) {
      value += 1 + (uint64_t)(i * 37 % 101);
      ASSERT_EQ(HealthTestFeed(&test, kBits, value), HEALTH_UNCHANGED) << i;
      ASSERT_EQ(HealthTestPassing(&test), 0) << "recovered after " << i;
    }
    EXPECT_EQ(HealthTestFeed(&test, kBits, value + 1000), HEALTH_RECOVERED) << "a whole window passed";
    EXPECT_EQ(HealthTestPassing(&test), 1);
    EXPECT_EQ(HealthTestFeed(&test, kBits, value + 1999), HEALTH_UNCHANGED);
  }
}

// A failure starts the repetition count afresh: equal differences that go
// on after it, fewer than the cutoff, are a new run and fail nothing, so
// the window that recovers starts with the first of them and ends a whole
// window later, not later by the run's length.
TEST(HealthTest, ARepetitionFailureStartsTheRunAfresh) {
  HealthTest test = {};
  const int kMore = 4;
  std::vector<uint64_t> differences(kCutoffs.repetition + kMore, 5);
  for (int i = kMore; i < HEALTH_WINDOW + 10; i++) differences.push_back(100 + (uint64_t)(i * 37 % 101));
  Fed fed = Feed(&test, FromDifferences(differences));
  // Value k brings difference k; the failure comes with difference
  // kCutoffs.repetition, the window after it starts with the next.
  ASSERT_EQ(fed.changes[(size_t)kCutoffs.repetition], HEALTH_REPETITION_FAILED);
  size_t recovered = 0;
  for (size_t k = 0; k < fed.changes.size(); k++) {
    if (fed.changes[k] == HEALTH_RECOVERED) recovered = k;
  }
  EXPECT_EQ(recovered, (size_t)kCutoffs.repetition + HEALTH_WINDOW);
}

// A window of 512 differences in which the first one comes back as often
// as the cutoff says fails; one time fewer passes. The runs stay short,
// so the repetition count test has no part in it.
TEST(HealthTest, AProportionAtTheCutoffWithinAWindowFails) {
  for (int share : {kCutoffs.proportion - 1, kCutoffs.proportion}) {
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
    bool failed = share >= kCutoffs.proportion;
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
