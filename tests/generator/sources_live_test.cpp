// The counter source through the prefix's pdh.dll (the project's
// performance-data layer under Wine), with a recorder in place of the
// generator: the machine's real counters, read twice; processes that share
// a name, each read by counters of its own; and the layer told to fail a
// listing or to list no instances. Beside it, the jitter source on the
// machine's own time-stamp counter.
#include <gtest/gtest.h>

#include <pdhmsg.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "crypto/byteorder.h"
#include "generator/clock.h"
#include "generator/counter_source.h"
#include "generator/jitter_source.h"
#include "generator/sample_record.h"
#include "source_samples.h"
#include "tests/pdh/service_enumeration.h"
#include "tests/pdh/twin_processes.h"
#include "tests/support/wait.h"
#include "wine/pdh/havlo_pdh.h"

namespace {

// One object as the layer lists it now, from the names it has cached since
// the source's open: where the source puts its counters.
struct ListedObject {
  std::string name;
  DWORD instanceLength;
  std::vector<std::string> instances, counters;
};

std::vector<ListedObject> ListedObjects() {
  std::vector<ListedObject> listed;
  DWORD length = 0;
  PdhEnumObjectsA(NULL, NULL, NULL, &length, PERF_DETAIL_WIZARD, FALSE);
  std::vector<char> objects(length + 1);
  if (PdhEnumObjectsA(NULL, NULL, objects.data(), &length, PERF_DETAIL_WIZARD, FALSE) !=
      ERROR_SUCCESS) {
    return listed;
  }
  for (const std::string& name : SplitNameList(objects.data(), length)) {
    DWORD counterLength = 0, instanceLength = 0;
    PdhEnumObjectItemsA(NULL, NULL, name.c_str(), NULL, &counterLength, NULL, &instanceLength,
                        PERF_DETAIL_WIZARD, 0);
    std::vector<char> counters(counterLength + 1), instances(instanceLength + 1);
    PdhEnumObjectItemsA(NULL, NULL, name.c_str(), counters.data(), &counterLength,
                        instances.data(), &instanceLength, PERF_DETAIL_WIZARD, 0);
    listed.push_back({name, instanceLength, SplitNameList(instances.data(), instanceLength),
                      SplitNameList(counters.data(), counterLength)});
  }
  return listed;
}

// The number of counters the lists call for: one per (instance, counter).
size_t CountersListed(const std::vector<ListedObject>& listed) {
  size_t total = 0;
  for (const ListedObject& o : listed) total += o.instances.size() * o.counters.size();
  return total;
}

// The position in CounterHandles of each counter `counter` of the instances
// named `instance` of `object`, in list order.
std::vector<size_t> Positions(const std::vector<ListedObject>& listed, const std::string& object,
                              const std::string& instance, const std::string& counter) {
  std::vector<size_t> positions;
  size_t base = 0;
  for (const ListedObject& o : listed) {
    for (size_t i = 0; i < o.instances.size(); i++) {
      for (size_t c = 0; c < o.counters.size(); c++) {
        if (o.name == object && o.instances[i] == instance && o.counters[c] == counter) {
          positions.push_back(base + i * o.counters.size() + c);
        }
      }
    }
    base += o.instances.size() * o.counters.size();
  }
  return positions;
}

// Each counter's sample of a collection, by its place; null where a place
// gave none.
std::vector<const Sample *> ByPlace(const Samples &samples) {
  std::vector<const Sample *> places;
  for (const Sample &sample : samples) {
    if (sample.kind != SAMPLE_KIND_COUNTER) continue;
    if (places.size() <= (size_t)sample.place) places.resize((size_t)sample.place + 1, nullptr);
    places[(size_t)sample.place] = &sample;
  }
  return places;
}

// How many counters' values differ between two collections.
size_t MovedValues(const Samples &a, const Samples &b) {
  std::vector<const Sample *> earlier = ByPlace(a), later = ByPlace(b);
  size_t moved = 0;
  for (size_t i = 0; i < earlier.size() && i < later.size(); i++) {
    moved += earlier[i] != nullptr && later[i] != nullptr && earlier[i]->value != later[i]->value;
  }
  return moved;
}

class LiveCounterSource : public ::testing::Test {
 protected:
  void SetUp() override {
    HMODULE hPdh = GetModuleHandleA("pdh.dll");
    ASSERT_NE(nullptr, hPdh);
    FARPROC script = GetProcAddress(hPdh, HAVLO_PDH_SCRIPT_ITEMS_EXPORT);
    FARPROC count = GetProcAddress(hPdh, HAVLO_PDH_COUNTER_COUNT_EXPORT);
    ASSERT_TRUE(script && count) << "the prefix's pdh.dll is not the project's layer";
    scriptItems = (HavloPdhScriptItemsFunction)(void*)script;
    counterCount = (HavloPdhCounterCountFunction)(void*)count;
  }
  void TearDown() override {
    CounterSourceClose(&query);
    TwinProcessesEnd(&twins);
  }

  PDH_HQUERY query = nullptr;
  TwinProcesses twins;
  HavloPdhScriptItemsFunction scriptItems = nullptr;
  HavloPdhCounterCountFunction counterCount = nullptr;
};

TEST_F(LiveCounterSource, AddsHundredsOfCountersWhoseValuesMove) {
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  EXPECT_GE(CounterSourceCount(), 200) << "every counter of every instance of the machine";

  Samples first = CollectionSamples(query);
  // Collected again until times and counts have moved: the values of the
  // last collection are judged against those of the one before it.
  Samples previous, second = first;
  ASSERT_TRUE(WaitUntil([&] {
    previous = second;
    second = CollectionSamples(query);
    return MovedValues(previous, second) >= 20;
  })) << "the live values stood still";
  CounterSourceClose(&query);
  EXPECT_EQ(query, nullptr);
  EXPECT_EQ(0u, counterCount());

  // One value per counter that could be read, then the clock sample.
  ASSERT_GE(first.size(), 200u);
  EXPECT_EQ(first.back().kind, SAMPLE_KIND_CLOCK);
  EXPECT_EQ(first.back().length, 8);
  for (const Sample &sample : first) {
    if (sample.kind != SAMPLE_KIND_COUNTER) continue;
    EXPECT_EQ(sample.entry, 2);
    EXPECT_EQ(sample.credit, 0) << "nothing to judge a first reading by";
  }
  // The last two collections compared counter by counter, matched by place.
  std::vector<const Sample *> earlier = ByPlace(previous);
  size_t compared = 0, moved = 0, credited = 0;
  for (const Sample &sample : second) {
    if (sample.kind != SAMPLE_KIND_COUNTER || (size_t)sample.place >= earlier.size() ||
        earlier[(size_t)sample.place] == nullptr) {
      continue;
    }
    compared++;
    bool moves = earlier[(size_t)sample.place]->value != sample.value;
    moved += moves;
    if (!moves) {
      EXPECT_EQ(sample.credit, 0) << "a value that stood still is credited nothing";
    }
    credited += sample.credit > 0;
  }
  EXPECT_GE(moved, 20u) << "of " << compared << " values, the live ones move";
  EXPECT_EQ(credited, 0u) << "any local process reads the same values";
}

// The jitter workload on this machine's time-stamp counter: its runs take
// times that differ, and once its memories have filled the credit rule
// finds most of them unpredictable.
TEST(LiveJitterSource, RunsOnTheRealCounterTakeTimesThatDifferAndEarnCredit) {
  if (!CycleCountInvariant()) GTEST_SKIP() << "no invariant time-stamp counter";
  JitterSourceForget();
  Samples runs;
  for (int call = 0; call < 4; call++) {
    Samples jitter = JitterSamples();
    runs.insert(runs.end(), jitter.begin(), jitter.end());
  }
  ASSERT_EQ(runs.size(), 4u * JITTER_SAMPLES);
  std::set<uint64_t> times;
  int32_t credited = 0;
  for (const Sample &run : runs) {
    times.insert(run.value);
    credited += run.credit;
  }
  EXPECT_GE(times.size(), 20u) << "the runs' times hardly vary";
  EXPECT_GT(credited, 0);
}

// Three processes of one image share their instance name, as on Windows;
// the counters the source adds for the three must read three processes,
// not the first one three times.
TEST_F(LiveCounterSource, InstancesThatShareANameAreEachReadByTheirOwnCounters) {
  ASSERT_TRUE(TwinProcessesStart(&twins, 3));
  // The layer lists the names it read at the first listing of the process;
  // one refresh lets it see the new processes whatever ran before.
  DWORD length = 0;
  PdhEnumObjectsA(NULL, NULL, NULL, &length, PERF_DETAIL_WIZARD, TRUE);
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  std::vector<ListedObject> listed = ListedObjects();
  size_t total = CountersListed(listed);
  std::vector<size_t> processIds = Positions(listed, "Process", twins.name, "ID Process");
  std::vector<size_t> threadOwners = Positions(listed, "Thread", twins.name + "/0", "ID Process");
  ASSERT_EQ(3u, processIds.size()) << "the name is listed once per process";
  ASSERT_EQ(3u, threadOwners.size());
  ASSERT_EQ(total, (size_t)CounterSourceCount());

  Samples samples = CollectionSamples(query);
  ASSERT_EQ(total + 1, samples.size()) << "every value, then the clock";
  // The value of the counter at a position of the list.
  auto valueAt = [&](size_t position) {
    for (const Sample &sample : samples) {
      if (sample.kind == SAMPLE_KIND_COUNTER && sample.place == (int32_t)position) {
        return (DWORD)sample.value;
      }
    }
    ADD_FAILURE() << "no value of counter " << position;
    return (DWORD)0;
  };
  std::vector<DWORD> processes, owners;
  for (int i = 0; i < 3; i++) {
    processes.push_back(valueAt(processIds[i]));
    owners.push_back(valueAt(threadOwners[i]));
  }
  EXPECT_EQ(processes, owners) << "each first thread goes with its process";
  std::vector<DWORD> expected = twins.ids;
  std::sort(processes.begin(), processes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, processes);
}

// The layer told to answer as Windows may (a listing that fails, an
// instance list that grows between its sizing and its filling, an open
// that fails) and as Wine's builtin pdh.dll does (items not implemented,
// an object enumeration that ends the process): the source leaves out
// the one object, or opens nothing, and the process goes on.
TEST_F(LiveCounterSource, AnswersOfTheInterfaceCostAtMostTheirObject) {
  HMODULE hPdh = GetModuleHandleA("pdh.dll");
  auto growth = (HavloPdhScriptGrowthFunction)(void*)GetProcAddress(hPdh, HAVLO_PDH_SCRIPT_GROWTH_EXPORT);
  auto objects = (HavloPdhScriptObjectsFunction)(void*)GetProcAddress(hPdh, HAVLO_PDH_SCRIPT_OBJECTS_EXPORT);
  auto opens = (HavloPdhScriptOpensFunction)(void*)GetProcAddress(hPdh, HAVLO_PDH_SCRIPT_OPENS_EXPORT);
  ASSERT_TRUE(growth && objects && opens);
  std::vector<ListedObject> listed = ListedObjects();
  ASSERT_GE(listed.size(), 3u);
  ASSERT_EQ("Thread", listed[2].name);
  size_t all = CountersListed(listed);
  size_t withoutThreads = all - listed[2].instances.size() * listed[2].counters.size();
  ASSERT_LT(withoutThreads, all);
  enum Answer { ITEMS_FAIL, GROWS_LESS, GROWS_ALWAYS, BUILTIN, OPEN_FAILS };
  struct Case {
    Answer answer;
    bool opened;
    size_t counters;
  } cases[] = {
      {ITEMS_FAIL, true, withoutThreads},
      {GROWS_LESS, true, all},
      {GROWS_ALWAYS, true, withoutThreads},
      {BUILTIN, false, 0},
      {OPEN_FAILS, false, 0},
  };
  for (const Case& c : cases) {
    if (c.answer == ITEMS_FAIL) scriptItems("Thread", HAVLO_PDH_ITEMS_FAIL, PDH_CSTATUS_NO_OBJECT);
    if (c.answer == GROWS_LESS) growth("Thread", COUNTER_LIST_ATTEMPTS - 1);
    if (c.answer == GROWS_ALWAYS) growth("Thread", COUNTER_LIST_ATTEMPTS);
    if (c.answer == BUILTIN) {
      for (const ListedObject& o : listed) scriptItems(o.name.c_str(), HAVLO_PDH_ITEMS_FAIL, PDH_NOT_IMPLEMENTED);
      objects(HAVLO_PDH_OBJECTS_STUB);
    }
    if (c.answer == OPEN_FAILS) opens(1, PDH_MEMORY_ALLOCATION_FAILURE);
    CounterSourceOpen(&query);
    for (const ListedObject& o : listed) scriptItems(o.name.c_str(), HAVLO_PDH_ITEMS_LISTED, 0);
    objects(HAVLO_PDH_OBJECTS_LISTED);
    growth("Thread", 0);
    EXPECT_EQ(c.opened, query != nullptr) << c.answer;
    EXPECT_EQ(c.counters, (size_t)CounterSourceCount()) << c.answer;
    EXPECT_EQ(c.counters, (size_t)counterCount()) << c.answer;
    EXPECT_EQ(c.opened ? c.counters + 1 : 0, CollectionSamples(query).size()) << c.answer;
    CounterSourceClose(&query);
    // Once the interface answers again, the source opens whole.
    CounterSourceOpen(&query);
    EXPECT_EQ(all, (size_t)CounterSourceCount()) << c.answer;
    CounterSourceClose(&query);
  }
}

// An object whose instances have all gone reports the empty list, two
// characters long: it adds nothing, and the objects after it are read.
TEST_F(LiveCounterSource, AnObjectWithNoInstancesLeftAddsNothing) {
  ASSERT_EQ(ERROR_SUCCESS, scriptItems("Process", HAVLO_PDH_ITEMS_NO_INSTANCES, 0));
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  std::vector<ListedObject> listed = ListedObjects();
  scriptItems("Process", HAVLO_PDH_ITEMS_LISTED, 0);
  auto process = std::find_if(listed.begin(), listed.end(),
                              [](const ListedObject& o) { return o.name == "Process"; });
  ASSERT_NE(listed.end(), process);
  EXPECT_EQ(2u, process->instanceLength);
  EXPECT_TRUE(process->instances.empty());
  size_t total = CountersListed(listed);
  EXPECT_GT(total, 0u) << "Processor and Thread";
  EXPECT_EQ(total, (size_t)CounterSourceCount());
  EXPECT_EQ(total, (size_t)counterCount());
}

}  // namespace
