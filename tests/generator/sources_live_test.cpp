// The counter source through the prefix's pdh.dll (the project's
// performance-data layer under Wine), with a recorder in place of the
// generator: the machine's real counters, read twice; processes that share
// a name, each read by counters of its own; and the layer told to fail a
// listing or to list no instances.
#include <gtest/gtest.h>

#include <pdhmsg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/byteorder.h"
#include "generator/sources.h"
#include "sample_recorder.h"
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

// How many values but the last (the clock) differ between two collections.
size_t MovedValues(const std::vector<RecordedSample>& a, const std::vector<RecordedSample>& b) {
  size_t moved = 0;
  for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i++) moved += a[i].bytes != b[i].bytes;
  return moved;
}

class LiveCounterSource : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordedSamples.clear();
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

  CounterSourceCollect(query);
  std::vector<RecordedSample> first = RecordedSamples;
  // Collected again until times and counts have moved: the values of the
  // last collection are judged against those of the one before it.
  std::vector<RecordedSample> previous, second = first;
  ASSERT_TRUE(WaitUntil([&] {
    previous = second;
    RecordedSamples.clear();
    CounterSourceCollect(query);
    second = RecordedSamples;
    return MovedValues(previous, second) >= 20;
  })) << "the live values stood still";
  CounterSourceClose(&query);
  EXPECT_EQ(query, nullptr);
  EXPECT_EQ(0u, counterCount());

  // One value per counter that could be read, then the clock sample.
  ASSERT_GE(first.size(), 200u);
  EXPECT_EQ(first.back().bytes.size(), 8u);
  size_t compared = std::min({first.size(), previous.size(), second.size()});
  size_t moved = 0, credited = 0;
  for (size_t i = 0; i + 1 < compared; i++) {
    EXPECT_EQ(first[i].index, 2);
    EXPECT_EQ(first[i].estimate, 0) << "nothing to judge a first reading by";
    bool moves = previous[i].bytes != second[i].bytes;
    moved += moves;
    if (!moves) {
      EXPECT_EQ(second[i].estimate, 0) << "a value that stood still is credited nothing";
    }
    credited += second[i].estimate > 0;
  }
  EXPECT_GE(moved, 20u) << "of " << compared << " values, the live ones move";
  // Many move together (every elapsed time by the same time): credited
  // once between them.
  EXPECT_GE(credited, 1u);
  EXPECT_LT(credited, moved);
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

  CounterSourceCollect(query);
  ASSERT_EQ(total + 1, RecordedSamples.size()) << "every value, then the clock";
  std::vector<DWORD> processes, owners;
  for (int i = 0; i < 3; i++) {
    processes.push_back((DWORD)Load64Le(RecordedSamples[processIds[i]].bytes.data()));
    owners.push_back((DWORD)Load64Le(RecordedSamples[threadOwners[i]].bytes.data()));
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
    RecordedSamples.clear();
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
    CounterSourceCollect(query);
    EXPECT_EQ(c.opened ? c.counters + 1 : 0, RecordedSamples.size()) << c.answer;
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
