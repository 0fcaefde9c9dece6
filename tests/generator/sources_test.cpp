// The entropy sources against a scripted clock and a scripted PDH.
#include <gtest/gtest.h>

#include <pdhmsg.h>

#include "crypto/byteorder.h"
#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/clock_sample.h"
#include "generator/counter_source.h"
#include "generator/credit.h"
#include "generator/jitter_source.h"
#include "generator/timing_source.h"
#include "source_samples.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Le32(uint32_t v) {
  return {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
}

Bytes ClockBytes(uint32_t seconds, uint32_t milliseconds) {
  Bytes b = Le32(seconds);
  Bytes us = Le32(milliseconds * 1000);
  b.insert(b.end(), us.begin(), us.end());
  return b;
}

class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    FakePdhReset();
    FakeClockReset();
    TimingSourceForget();
    ClockSampleForget();
    JitterSourceForget();
  }
  void TearDown() override { CounterSourceClose(&query); }

  std::vector<std::string> Paths(const std::string &object, const std::vector<std::string> &instances,
                                 const std::vector<std::string> &counters) {
    std::vector<std::string> paths;
    for (const auto &i : instances) {
      for (const auto &c : counters) paths.push_back("\\" + object + "(" + i + ")\\" + c);
    }
    return paths;
  }

  PDH_HQUERY query = nullptr;
};

TEST_F(Sources, ClockSampleIsSecondsThenMicrosecondsLittleEndian) {
  FakeClockScript({{1000000000, 250}});
  Samples samples = ClockSamples(2);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(SampleBytes(samples[0]), (Bytes{0x00, 0xCA, 0x9A, 0x3B, 0x90, 0xD0, 0x03, 0x00}));
  EXPECT_EQ(samples[0].entry, 2);
  EXPECT_EQ(samples[0].kind, SAMPLE_KIND_CLOCK);
  EXPECT_EQ(samples[0].value, 1000000000250000ull) << "microseconds";
  EXPECT_EQ(samples[0].credit, 0) << "nothing to judge a first reading by";
}

TEST_F(Sources, TimingSampleKeepsOnlyTheMicrosecondsWithinTheSecond) {
  struct Case {
    ClockReading before, after;
    int32_t elapsed;
  } cases[] = {
      {{12, 990}, {13, 5}, 15000},
      {{40, 0}, {41, 200}, 200000},
      {{7, 123}, {7, 123}, 0},
      {{7, 999}, {9, 0}, 1000},
  };
  uint32_t clock = 42;
  uint64_t count = 0x1234567890ull;
  for (const Case &c : cases) {
    count += 77777;
    FakeClockScript({c.before, c.after, {99, ++clock}}, {count, count + 0x100000003ull});
    Samples samples = TimingSamples();
    ASSERT_EQ(samples.size(), (size_t)TIMING_SAMPLES);
    EXPECT_EQ(samples[0].kind, SAMPLE_KIND_ELAPSED);
    EXPECT_EQ(SampleBytes(samples[0]), Le32((uint32_t)c.elapsed));
    EXPECT_EQ(samples[0].credit, 0);
    EXPECT_EQ(samples[1].kind, SAMPLE_KIND_CLOCK);
    EXPECT_EQ(SampleBytes(samples[1]), ClockBytes(99, clock));
    // The yields' duration on the high-resolution counter, all 64 bits,
    // after the steps.
    EXPECT_EQ(samples.back().kind, SAMPLE_KIND_DURATION);
    EXPECT_EQ(SampleBytes(samples.back()), (Bytes{0x03, 0, 0, 0, 0x01, 0, 0, 0}));
    EXPECT_EQ(samples.back().credit, 0);
    for (const Sample &sample : samples) EXPECT_EQ(sample.entry, 0);
  }
}

// Each thousand yields are timed on the time-stamp counter: ten steps, in
// order, each the difference of two readings, all 64 bits little-endian.
// Without an invariant time-stamp counter there are no steps, and the
// counter is not read.
TEST_F(Sources, TimingSampleTimesEachThousandYieldsOnTheTimeStampCounter) {
  FakeCounterWander(99);
  std::vector<uint64_t> cycles;
  for (uint64_t i = 0; i <= TIMING_STEPS; i++) cycles.push_back(0x7FFFFFFF00ull + i * i * 1000003u);
  FakeClockScript({}, {}, cycles);
  Samples samples = TimingSamples();
  ASSERT_EQ(samples.size(), (size_t)TIMING_SAMPLES);
  for (int s = 0; s < TIMING_STEPS; s++) {
    const Sample &step = samples[(size_t)(2 + s)];
    SCOPED_TRACE(s);
    EXPECT_EQ(step.kind, SAMPLE_KIND_THOUSAND_YIELDS);
    EXPECT_EQ(step.entry, 0);
    uint64_t expected = cycles[(size_t)s + 1] - cycles[(size_t)s];
    EXPECT_EQ(step.value, expected);
    EXPECT_EQ(step.length, 8);
    EXPECT_EQ(Load64Le(step.bytes), expected);
  }

  TimingSourceForget();
  FakeCyclesInvariant(false);
  FakeClockScript({});
  samples = TimingSamples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[2].kind, SAMPLE_KIND_DURATION);
  EXPECT_TRUE(FakeCycleReadings().empty());
}

// A jitter sample times JITTER_SAMPLES runs of the workload for entry 1,
// each the difference of two readings of the time-stamp counter, all 64
// bits little-endian. Without an invariant counter, or without room in
// the record for all its runs, it takes nothing and reads nothing.
TEST_F(Sources, JitterSampleTimesEachRunOfTheWorkloadForEntryOne) {
  FakeCounterWander(5);
  Samples samples = JitterSamples();
  ASSERT_EQ(samples.size(), (size_t)JITTER_SAMPLES);
  const std::vector<uint64_t> &cycles = FakeCycleReadings();
  ASSERT_EQ(cycles.size(), 2u * JITTER_SAMPLES);
  for (size_t i = 0; i < samples.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].entry, 1);
    EXPECT_EQ(samples[i].kind, SAMPLE_KIND_JITTER);
    uint64_t expected = cycles[2 * i + 1] - cycles[2 * i];
    EXPECT_EQ(samples[i].value, expected);
    EXPECT_EQ(samples[i].length, 8);
    EXPECT_EQ(Load64Le(samples[i].bytes), expected);
  }

  FakeClockScript({});
  Sample storage[JITTER_SAMPLES - 1];
  SampleRecord record = {storage, JITTER_SAMPLES - 1, 0};
  EXPECT_EQ(JitterSample(&record), 0);
  EXPECT_EQ(record.count, 0);
  EXPECT_TRUE(FakeCycleReadings().empty()) << "read without room to keep the runs";

  JitterSourceForget();
  FakeCyclesInvariant(false);
  EXPECT_TRUE(JitterSamples().empty());
  EXPECT_TRUE(FakeCycleReadings().empty());
}

TEST_F(Sources, OpenAddsEveryCounterOfEveryObjectWithInstancesInOrder) {
  FakePdh.objects = {{"Memory", {}, {"Available Bytes", "Pages/sec"}},
                     {"Process", {"idle", "havlo"}, {"ID Process", "Thread Count", "Handle Count"}},
                     {"System", {}, {"Processes"}},
                     {"Processor", {"0"}, {"% Idle Time"}}};
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  std::vector<std::string> expected =
      Paths("Process", {"idle", "havlo"}, {"ID Process", "Thread Count", "Handle Count"});
  auto more = Paths("Processor", {"0"}, {"% Idle Time"});
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(FakePdh.added, expected);
  EXPECT_EQ(CounterSourceCount(), 7);
}

// Several processes of one image share one instance name; a path without
// an index names the first of them, so the later ones need "#1", "#2", ...
// for their counters to read them and not the first again.
TEST_F(Sources, InstancesThatShareANameAreToldApartByTheirIndex) {
  FakePdh.objects = {{"Process", {"svchost", "idle", "svchost", "svchost"}, {"ID Process", "x"}},
                     {"Thread", {"svchost/0", "svchost/1", "svchost/0"}, {"ID Thread"}}};
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  std::vector<std::string> expected =
      Paths("Process", {"svchost", "idle", "svchost#1", "svchost#2"}, {"ID Process", "x"});
  auto threads = Paths("Thread", {"svchost/0", "svchost/1", "svchost/0#1"}, {"ID Thread"});
  expected.insert(expected.end(), threads.begin(), threads.end());
  EXPECT_EQ(FakePdh.added, expected);
  const DWORD first = (DWORD)-1;
  EXPECT_EQ(FakePdh.pathIndexes,
            (std::vector<DWORD>{first, first, first, first, 1, 1, 2, 2, first, first, 1}))
      << "the first of a name is named without an index";
}

// PDH takes names that differ only in case for one name; the n-th
// instance of a name gets index n - 1, the first none. The expectations
// come from counting the earlier equal names one by one; the long list
// has many names of many instances each, in an order that no sort keeps.
TEST_F(Sources, InstanceIndexesCountEarlierNamesThatDifferAtMostInCase) {
  auto lower = [](std::string name) {
    for (char &c : name) c = (char)tolower((unsigned char)c);
    return name;
  };
  std::vector<std::vector<std::string>> lists = {
      {"svchost", "Idle", "SVCHOST", "svchost", "a", "A", "b", "svcHost", "svchost/0", "SvcHost/0"},
      {"one"},
      {},
  };
  std::vector<std::string> many;
  for (int i = 0; i < 3000; i++) {
    many.push_back((i % 3 == 0 ? "Proc" : "proc") + std::to_string((i * 7919) % 97));
  }
  lists.push_back(many);
  for (const auto &instances : lists) {
    SetUp();
    FakePdh.objects = {{"Process", instances, {"c"}}};
    CounterSourceOpen(&query);
    ASSERT_NE(query, nullptr);
    std::vector<DWORD> expected;
    for (size_t i = 0; i < instances.size(); i++) {
      DWORD earlier = 0;
      for (size_t j = 0; j < i; j++) earlier += lower(instances[j]) == lower(instances[i]);
      expected.push_back(earlier == 0 ? (DWORD)-1 : earlier);
    }
    EXPECT_EQ(FakePdh.pathIndexes, expected) << instances.size() << " instances";
    CounterSourceClose(&query);
  }
}

// The filling call returns the length it used; what lies beyond it in the
// buffer (here 'x', as in memory nobody initialised) is no part of the
// list, even when no empty name ends the list before the length does.
TEST_F(Sources, ListsAreReadOnlyWithinTheLengthReturned) {
  FakePdh.objects = {{"Process", {"a", "b"}, {"x", "y"}}, {"Thread", {"t"}, {"z"}}};
  FakePdh.listSlack = 16;
  FakePdh.unterminatedLists = true;
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  std::vector<std::string> expected = Paths("Process", {"a", "b"}, {"x", "y"});
  expected.push_back("\\Thread(t)\\z");
  EXPECT_EQ(FakePdh.added, expected);
}

// An object that has instances but none at the moment reports the empty
// list, two characters long; like one without instances it adds nothing,
// and the objects after it are still read.
TEST_F(Sources, AnEmptyInstanceListAddsNothing) {
  FakeObject none{"Print Queue", {}, {"Jobs"}};
  none.variableInstances = true;
  FakePdh.objects = {none, {"Processor", {"0"}, {"% Idle Time"}}};
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(FakePdh.added, Paths("Processor", {"0"}, {"% Idle Time"}));
}

// Without a query, an object list or an interface that lists items as PDH
// does, there is no source: what was added is removed, the query closed,
// and a collection feeds nothing. Wine's builtin pdh.dll answers
// PDH_NOT_IMPLEMENTED for items and ends the process in PdhEnumObjectsA,
// so that is never called after such an answer.
TEST_F(Sources, WithoutAQueryOrAnObjectListThereIsNoSource) {
  for (int failing = 0; failing < 4; failing++) {
    SetUp();
    FakePdh.objects = {{"Process", {"a", "b"}, {"x", "y"}}, {"Thread", {"t"}, {"z"}}};
    if (failing == 0) FakePdh.failEnumObjects = true;
    if (failing == 1) FakePdh.itemsAnswer = PDH_NOT_IMPLEMENTED;
    if (failing == 2) FakePdh.itemsAnswer = PDH_INVALID_ARGUMENT;
    if (failing == 3) FakePdh.failOpen = true;
    CounterSourceOpen(&query);
    EXPECT_EQ(query, nullptr) << failing;
    EXPECT_FALSE(FakePdh.queryOpen);
    EXPECT_TRUE(FakePdh.added.empty());
    EXPECT_EQ(CounterSourceCount(), 0);
    if (failing == 1 || failing == 2) {
      EXPECT_EQ(FakePdh.enumObjectsCalls, 0) << "objects asked for after items answered " << failing;
    }
    EXPECT_TRUE(CollectionSamples(query).empty());
    EXPECT_EQ(FakePdh.collections, 0);
  }
}

// An object whose items cannot be listed, or whose instance list keeps
// growing between sizing and filling, is left out; the objects around it
// are read. A list that grows fewer times is sized and filled again.
TEST_F(Sources, AnObjectThatCannotBeListedIsLeftOutAlone) {
  struct Case {
    bool failItems;
    int growingFills;
    bool threadsAdded;
  } cases[] = {
      {true, 0, false},
      {false, 1, true},
      {false, COUNTER_LIST_ATTEMPTS - 1, true},
      {false, COUNTER_LIST_ATTEMPTS, false},
  };
  for (const Case &c : cases) {
    SetUp();
    FakePdh.objects = {{"Process", {"a", "b"}, {"x", "y"}},
                       {"Thread", {"t/0", "t/1"}, {"z"}},
                       {"Processor", {"0"}, {"% Idle Time"}}};
    FakePdh.objects[1].failItems = c.failItems;
    FakePdh.objects[1].growingFills = c.growingFills;
    CounterSourceOpen(&query);
    ASSERT_NE(query, nullptr);
    std::vector<std::string> expected = Paths("Process", {"a", "b"}, {"x", "y"});
    if (c.threadsAdded) {
      auto threads = Paths("Thread", {"t/0", "t/1"}, {"z"});
      expected.insert(expected.end(), threads.begin(), threads.end());
    }
    expected.push_back("\\Processor(0)\\% Idle Time");
    EXPECT_EQ(FakePdh.added, expected) << c.growingFills << " growing fills";
    if (!c.failItems) {
      int threadSizings = c.growingFills < COUNTER_LIST_ATTEMPTS ? c.growingFills + 1 : COUNTER_LIST_ATTEMPTS;
      // The probe, Process, Thread's and Processor.
      EXPECT_EQ(FakePdh.sizingCalls, 1 + 1 + threadSizings + 1) << "sized again after each growth";
    }
    CounterSourceClose(&query);
  }
}

TEST_F(Sources, FailedPathOrAddSkipsOneCounter) {
  auto instances = std::vector<std::string>{"a", "b"};
  auto counters = std::vector<std::string>{"x", "y", "z"};
  for (int failing = 0; failing < 2; failing++) {
    SetUp();
    FakePdh.objects = {{"Process", instances, counters}};
    if (failing == 0) FakePdh.failPathCall = 2;
    if (failing == 1) FakePdh.failAddCall = 4;
    CounterSourceOpen(&query);
    ASSERT_NE(query, nullptr);
    auto expected = Paths("Process", instances, counters);
    expected.erase(expected.begin() + (failing == 0 ? 2 : 4));
    EXPECT_EQ(FakePdh.added, expected);
    EXPECT_EQ(CounterSourceCount(), 5);
    CounterSourceClose(&query);
  }
}

TEST_F(Sources, CollectionFeedsEveryReadableValueThenTheClock) {
  FakePdh.objects = {{"Process", {"a"}, {"x", "y", "z"}}};
  FakePdh.steadyWalk = true;
  CounterSourceOpen(&query);
  FakePdh.unreadable = {1};
  FakeClockScript({{5, 6}});
  Samples samples = CollectionSamples(query);
  ASSERT_EQ(samples.size(), 3u);
  Bytes first = {0x01, 0, 0, 0, 0, 0, 0, 0};  // index 0: 0 * 1000 + 1 collection
  Bytes third = {0xD1, 0x07, 0, 0, 0, 0, 0, 0};  // index 2: 2000 + 1
  EXPECT_EQ(SampleBytes(samples[0]), first);
  EXPECT_EQ(samples[0].place, 0);
  EXPECT_EQ(SampleBytes(samples[1]), third);
  EXPECT_EQ(samples[1].place, 2) << "the counter's position, the unreadable one left out";
  for (int i = 0; i < 2; i++) EXPECT_EQ(samples[i].kind, SAMPLE_KIND_COUNTER);
  EXPECT_EQ(SampleBytes(samples[2]), ClockBytes(5, 6));
  EXPECT_EQ(samples[2].kind, SAMPLE_KIND_CLOCK);
  for (const Sample &sample : samples) EXPECT_EQ(sample.entry, 2);

  FakePdh.failCollections = 1;
  EXPECT_TRUE(CollectionSamples(query).empty()) << "a failed collection feeds not even the clock";
}

// The values are handed out in runs of COUNTER_RUN_SAMPLES, in counter
// order, the unreadable ones left out, then the clock sample; a list of
// more than 2048 counters (grown twice) is read whole and removed whole.
TEST_F(Sources, CollectionHandsOutItsValuesInRuns) {
  FakeObject object{"Thread", {"t"}, {}};
  const int counters = 2 * COUNTER_RUN_SAMPLES + 90;
  for (int c = 0; c < counters; c++) object.counters.push_back("c" + std::to_string(c));
  FakePdh.objects = {object};
  FakePdh.steadyWalk = true;
  CounterSourceOpen(&query);
  ASSERT_EQ(CounterSourceCount(), counters);
  FakePdh.unreadable = {3, 2 * COUNTER_RUN_SAMPLES + 5};
  std::vector<int32_t> runs;
  Samples samples = CollectionSamples(query, &runs);
  EXPECT_EQ(runs, (std::vector<int32_t>{COUNTER_RUN_SAMPLES, COUNTER_RUN_SAMPLES, 88 + 1}))
      << "two full runs and the rest with the clock";
  ASSERT_EQ(samples.size(), (size_t)(2 * COUNTER_RUN_SAMPLES + 88 + 1));
  for (size_t i = 0, counter = 0; i + 1 < samples.size(); i++, counter++) {
    if (FakePdh.unreadable.count((int)counter)) counter++;
    EXPECT_EQ(Load64Le(samples[i].bytes), counter * 1000 + 1) << i;
    EXPECT_EQ(samples[i].place, (int32_t)counter) << i;
  }
  EXPECT_EQ(samples.back().kind, SAMPLE_KIND_CLOCK);
  CounterSourceClose(&query);
  EXPECT_EQ(FakePdh.removed, counters);
  EXPECT_EQ(FakePdh.closes, 1);
}

// A record with no room left for the clock after the last value: the next
// read hands out the clock alone.
TEST_F(Sources, TheClockOfACollectionComesWithTheNextReadWhenTheRecordIsFull) {
  FakePdh.objects = {{"Process", {"a"}, {"x", "y"}}};
  CounterSourceOpen(&query);
  Sample storage[2];
  SampleRecord record = {storage, 2, 0};
  ASSERT_EQ(CounterSourceCollect(query), 1);
  EXPECT_EQ(CounterSourceRead(&record), 1) << "the clock is still to come";
  EXPECT_EQ(record.count, 2);
  SampleRecordClear(&record);
  EXPECT_EQ(CounterSourceRead(&record), 0);
  ASSERT_EQ(record.count, 1);
  EXPECT_EQ(storage[0].kind, SAMPLE_KIND_CLOCK);
  SampleRecordClear(&record);
  EXPECT_EQ(CounterSourceRead(&record), 0);
  EXPECT_EQ(record.count, 0) << "one collection, one clock sample";
}

}  // namespace
