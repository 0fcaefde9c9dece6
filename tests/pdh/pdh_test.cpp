// The performance-data layer as the service uses it: the enumeration adds
// hundreds of live counters in the order object, instance, counter; lists
// and paths answer the two-call sizing protocol; processes of one image
// share a name and "#n" tells them apart; paths round-trip and unknown
// names fail with PDH's statuses; handles are checked; and values move
// between two collections.
#include <windows.h>
#include <pdh.h>
#include <pdhmsg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/pdh/service_enumeration.h"
#include "tests/pdh/twin_processes.h"
#include "tests/support/wait.h"
#include "wine/pdh/havlo_pdh.h"

namespace {

const PDH_STATUS kMoreData = (PDH_STATUS)PDH_MORE_DATA;

// The image of this test program as the Process object names it; other
// test processes of the same image may share the name.
std::string OwnImage() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string image = strrchr(path, '\\') + 1;
  image.resize(image.size() - 4);  // ".exe"
  return image;
}

HavloPdhScriptItemsFunction ScriptItems() {
  FARPROC found = GetProcAddress(GetModuleHandleA("pdh.dll"), HAVLO_PDH_SCRIPT_ITEMS_EXPORT);
  return (HavloPdhScriptItemsFunction)(void*)found;
}

// The instance list of an object, read fresh from the machine.
std::vector<std::string> InstancesNow(const char* object) {
  DWORD objects = 0;
  PdhEnumObjectsA(nullptr, nullptr, nullptr, &objects, PERF_DETAIL_WIZARD, TRUE);
  DWORD counterLength = 0, instanceLength = 0;
  PdhEnumObjectItemsA(nullptr, nullptr, object, nullptr, &counterLength, nullptr, &instanceLength,
                      PERF_DETAIL_WIZARD, 0);
  std::vector<char> counters(counterLength + 1), instances(instanceLength + 1);
  if (PdhEnumObjectItemsA(nullptr, nullptr, object, counters.data(), &counterLength, instances.data(),
                          &instanceLength, PERF_DETAIL_WIZARD, 0) != ERROR_SUCCESS) {
    return {};
  }
  return SplitNameList(instances.data(), instanceLength);
}

// The values, by counter name, of the instance of `object` whose counter
// `idCounter` read `id` in this reading: which "#n" a process has can
// change between two collections when an earlier one of its name ends.
std::map<std::string, LONGLONG> InstanceValues(const ServiceEnumeration& source,
                                               const std::vector<PDH_RAW_COUNTER>& raw,
                                               const std::string& object,
                                               const std::string& idCounter, LONGLONG id) {
  std::map<std::string, LONGLONG> values;
  for (size_t i = 0; i < raw.size(); i++) {
    const EnumeratedCounter& found = source.counters[i];
    if (found.object != object || found.counter != idCounter || raw[i].FirstValue != id) continue;
    for (size_t j = 0; j < raw.size(); j++) {
      const EnumeratedCounter& counter = source.counters[j];
      if (counter.object == object && counter.instance == found.instance &&
          counter.instanceIndex == found.instanceIndex) {
        values[counter.counter] = raw[j].FirstValue;
      }
    }
    break;
  }
  return values;
}

class PdhQuery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, PdhOpenQueryA(nullptr, 0, &hQuery)); }
  void TearDown() override {
    if (hQuery) {
      EXPECT_EQ(ERROR_SUCCESS, PdhCloseQuery(hQuery));
    }
  }
  PDH_HCOUNTER Add(const std::string& path) {
    PDH_HCOUNTER hCounter = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, PdhAddCounterA(hQuery, path.c_str(), 0, &hCounter)) << path;
    return hCounter;
  }
  PDH_HQUERY hQuery = nullptr;
};

class PdhEnumeration : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceEnumerationOpen(&source);
    ASSERT_EQ(ERROR_SUCCESS, source.failure);
    ASSERT_NE(nullptr, source.hQuery);
  }
  void TearDown() override { ServiceEnumerationClose(&source); }
  ServiceEnumeration source;
};

}  // namespace

TEST(PdhLayer, IsTheDllBesideTheProgram) {
  HMODULE hPdh = GetModuleHandleA("pdh.dll");
  ASSERT_NE(nullptr, hPdh);
  auto version = (HavloPdhLayerVersionFunction)GetProcAddress(hPdh, HAVLO_PDH_LAYER_EXPORT);
  ASSERT_NE(nullptr, version) << "Wine's builtin pdh.dll was loaded";
  EXPECT_EQ((DWORD)HAVLO_PDH_LAYER_VERSION, version());
}

TEST_F(PdhEnumeration, AddsHundredsOfCountersObjectByInstanceByCounter) {
  EXPECT_EQ(0, source.failedAdds);
  EXPECT_GE(source.counters.size(), 200u);
  EXPECT_EQ((std::vector<std::string>{"Memory", "System"}), source.skipped);
  for (const EnumeratedCounter& counter : source.counters) {
    EXPECT_NE("Memory", counter.object);
    EXPECT_NE("System", counter.object);
  }

  // Every (instance, counter) pair of each object with instances, in list
  // order: the listed order is read back from the layer independently here.
  // An instance after others of its name carries "#n" in its path.
  size_t next = 0;
  size_t duplicates = 0;
  for (const std::string& object : source.objects) {
    DWORD counterLength = 0, instanceLength = 0;
    PdhEnumObjectItemsA(nullptr, nullptr, object.c_str(), nullptr, &counterLength, nullptr, &instanceLength,
                        PERF_DETAIL_WIZARD, 0);
    if (instanceLength == 0) continue;
    std::vector<char> counters(counterLength), instances(instanceLength);
    ASSERT_EQ(ERROR_SUCCESS,
              PdhEnumObjectItemsA(nullptr, nullptr, object.c_str(), counters.data(), &counterLength,
                                  instances.data(), &instanceLength, PERF_DETAIL_WIZARD, 0));
    std::map<std::string, int> seen;
    for (const std::string& instance : SplitNameList(instances.data(), instanceLength)) {
      int earlier = seen[instance]++;
      duplicates += earlier > 0;
      std::string index = earlier > 0 ? "#" + std::to_string(earlier) : "";
      for (const std::string& counter : SplitNameList(counters.data(), counterLength)) {
        ASSERT_LT(next, source.counters.size());
        const EnumeratedCounter& added = source.counters[next++];
        ASSERT_EQ(object + "|" + instance + "|" + counter,
                  added.object + "|" + added.instance + "|" + added.counter);
        EXPECT_EQ("\\" + object + "(" + instance + index + ")\\" + counter, added.path);
      }
    }
  }
  EXPECT_EQ(source.counters.size(), next);
  RecordProperty("duplicate instances", (int)duplicates);

  // Each object of the machine is there, with one instance per processor
  // plus _Total and this program among the processes.
  std::map<std::string, std::map<std::string, int>> instances;
  for (const EnumeratedCounter& counter : source.counters) {
    instances[counter.object][counter.instance]++;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors + 1, instances["Processor"].size());
  EXPECT_EQ(1u, instances["Processor"].count("_Total"));
  EXPECT_EQ(1u, instances["Process"].count(OwnImage()));
  EXPECT_EQ(1u, instances["Thread"].count(OwnImage() + "/0"));
}

TEST_F(PdhEnumeration, ACollectionAfterTimeHasPassedMovesTheValues) {
  ASSERT_EQ(ERROR_SUCCESS, PdhCollectQueryData(source.hQuery));
  std::vector<PDH_RAW_COUNTER> before(source.counters.size());
  for (size_t i = 0; i < before.size(); i++) {
    ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(source.counters[i].hCounter, nullptr, &before[i]));
  }
  // Collects again, this thread spending CPU time before each collection,
  // until every processor's times and the CPU time of this thread and of
  // its process have moved: a processor's times move a tick at a time, and
  // under Wine the process list can report a process's time a tick behind
  // its thread's own.
  const std::string processTime = "% Processor Time";
  const LONGLONG ownProcess = (LONGLONG)GetCurrentProcessId();
  const LONGLONG ownThread = (LONGLONG)GetCurrentThreadId();
  const LONGLONG firstProcessTime =
      InstanceValues(source, before, "Process", "ID Process", ownProcess)[processTime];
  const LONGLONG firstThreadTime =
      InstanceValues(source, before, "Thread", "ID Thread", ownThread)[processTime];
  std::vector<PDH_RAW_COUNTER> after(before.size());
  volatile unsigned spin = 0;
  DWORD failed = ERROR_SUCCESS;
  auto moved = [&] {
    for (int i = 0; i < 100000; i++) spin = spin + i;
    failed = PdhCollectQueryData(source.hQuery);
    std::map<std::string, bool> processors;
    for (size_t i = 0; i < after.size() && failed == ERROR_SUCCESS; i++) {
      failed = PdhGetRawCounterValue(source.counters[i].hCounter, nullptr, &after[i]);
      if (source.counters[i].object == "Processor") {
        processors[source.counters[i].instance] |= after[i].FirstValue != before[i].FirstValue;
      }
    }
    if (failed != ERROR_SUCCESS) return true;
    for (const auto& processor : processors) {
      if (!processor.second) return false;
    }
    return InstanceValues(source, after, "Process", "ID Process", ownProcess)[processTime] >
               firstProcessTime &&
           InstanceValues(source, after, "Thread", "ID Thread", ownThread)[processTime] >
               firstThreadTime;
  };
  EXPECT_TRUE(WaitUntil(moved, TEST_SETTLE_MS)) << "the values stood still";
  ASSERT_EQ((DWORD)ERROR_SUCCESS, failed);

  std::map<std::string, int> changed, all;
  std::map<std::string, bool> processorMoved;
  for (size_t i = 0; i < before.size(); i++) {
    const EnumeratedCounter& counter = source.counters[i];
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(counter.hCounter, &type, &after[i]));
    EXPECT_NE(0u, type);
    EXPECT_GT(CompareFileTime(&after[i].TimeStamp, &before[i].TimeStamp), 0) << counter.path;
    bool moved = after[i].FirstValue != before[i].FirstValue;
    changed[counter.object] += moved;
    if (counter.object == "Processor") processorMoved[counter.instance] |= moved;
    all[counter.object]++;
  }
  // This thread spent CPU time in between, so its own CPU time and that of
  // its process (the sum over the process's threads) must have grown.
  struct Own {
    const char *group, *object, *idCounter;
    LONGLONG id;
  } owns[] = {{"own process", "Process", "ID Process", (LONGLONG)GetCurrentProcessId()},
              {"own thread", "Thread", "ID Thread", (LONGLONG)GetCurrentThreadId()}};
  for (const Own& own : owns) {
    std::map<std::string, LONGLONG> first =
        InstanceValues(source, before, own.object, own.idCounter, own.id);
    std::map<std::string, LONGLONG> second =
        InstanceValues(source, after, own.object, own.idCounter, own.id);
    ASSERT_FALSE(first.empty()) << own.group;
    ASSERT_EQ(first.size(), second.size()) << own.group;
    for (const auto& value : first) {
      changed[own.group] += second[value.first] != value.second;
      all[own.group]++;
    }
    EXPECT_GT(second["% Processor Time"], first["% Processor Time"]) << own.group;
  }
  for (const auto& group : all) {
    RecordProperty("changed " + group.first,
                   std::to_string(changed[group.first]) + " of " + std::to_string(group.second));
  }
  // A processor's idle, user and privileged times add up to the time that
  // passed, so over a second some of them move on every processor. The
  // other processes of a Wine prefix mostly sleep, so only this program's
  // own values are bound to move.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors + 1, processorMoved.size());
  for (const auto& processor : processorMoved) {
    EXPECT_TRUE(processor.second) << "Processor(" << processor.first << ")";
  }
  EXPECT_GE(changed["own process"], 2);
  EXPECT_GE(changed["own thread"], 2);
}

// Null buffer, one character short and exact: the need is the same each
// time and counts every terminator; only a big enough buffer is written.
TEST(PdhSizing, ListsAndPathsAnswerTheTwoCallProtocol) {
  struct Case {
    const char* name;
    PDH_STATUS (*call)(char* buffer, DWORD* length);
    bool isList;
    std::string expected;  // "" when the content is checked by shape only
  };
  static PDH_COUNTER_PATH_ELEMENTS_A path = {nullptr, (LPSTR) "Processor", (LPSTR) "0", nullptr,
                                             (DWORD)-1, (LPSTR) "% User Time"};
  const Case cases[] = {
      {"objects",
       [](char* buffer, DWORD* length) {
         return PdhEnumObjectsA(nullptr, nullptr, buffer, length, PERF_DETAIL_WIZARD, FALSE);
       },
       true, std::string("Processor\0Process\0Thread\0Memory\0System\0", 40)},
      {"counters of Memory",
       [](char* buffer, DWORD* length) {
         DWORD instances = 0;
         PDH_STATUS status = PdhEnumObjectItemsA(nullptr, nullptr, "Memory", buffer, length, nullptr,
                                                 &instances, PERF_DETAIL_WIZARD, 0);
         return instances == 0 ? status : (PDH_STATUS)-1;
       },
       true, ""},
      {"instances of Processor",
       [](char* buffer, DWORD* length) {
         DWORD counters = 4096;
         static char counterList[4096];
         return PdhEnumObjectItemsA(nullptr, nullptr, "Processor", counterList, &counters, buffer,
                                    length, PERF_DETAIL_WIZARD, 0);
       },
       true, ""},
      {"path",
       [](char* buffer, DWORD* length) { return PdhMakeCounterPathA(&path, buffer, length, 0); },
       false, std::string("\\Processor(0)\\% User Time\0", 26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD need = 0;
    ASSERT_EQ(kMoreData, c.call(nullptr, &need));
    ASSERT_GT(need, 1u);
    if (!c.expected.empty()) {
      EXPECT_EQ(c.expected.size(), need);
    }

    std::vector<char> buffer(need + 8, 'x');
    DWORD length = need - 1;
    EXPECT_EQ(kMoreData, c.call(buffer.data(), &length));
    EXPECT_EQ(need, length);
    EXPECT_EQ(std::string(need + 8, 'x'), std::string(buffer.data(), buffer.size()));

    length = need;
    ASSERT_EQ(ERROR_SUCCESS, c.call(buffer.data(), &length));
    EXPECT_EQ(need, length);
    EXPECT_EQ('x', buffer[need]);
    std::string written(buffer.data(), need);
    if (!c.expected.empty()) {
      EXPECT_EQ(c.expected, written);
    }
    if (c.isList) {
      // A name list: names, then the empty name, and nothing empty before.
      EXPECT_EQ(0, written[need - 1]);
      EXPECT_EQ(0, written[need - 2]);
      EXPECT_EQ(std::string::npos, written.substr(0, need - 1).find(std::string("\0\0", 2)));
      EXPECT_NE(0, written[0]);
    }

    length = need + 8;
    EXPECT_EQ(ERROR_SUCCESS, c.call(buffer.data(), &length));
    EXPECT_EQ(need, length);
  }
}

// As on Windows: an object without instances reports an instance list of
// length 0, one whose instances have all gone the empty list, two
// characters long.
TEST(PdhSizing, ObjectsWithoutInstancesReportNoInstanceList) {
  for (const char* object : {"Memory", "System"}) {
    DWORD counters = 0, instances = 123;
    EXPECT_EQ(kMoreData, PdhEnumObjectItemsA(nullptr, nullptr, object, nullptr, &counters, nullptr,
                                             &instances, PERF_DETAIL_WIZARD, 0));
    EXPECT_EQ(0u, instances) << object;
    std::vector<char> list(counters);
    instances = 0;
    EXPECT_EQ(ERROR_SUCCESS, PdhEnumObjectItemsA(nullptr, nullptr, object, list.data(), &counters, nullptr,
                                                 &instances, PERF_DETAIL_WIZARD, 0));
    EXPECT_EQ(0u, instances);
  }
  HavloPdhScriptItemsFunction script = ScriptItems();
  ASSERT_NE(nullptr, script);
  ASSERT_EQ(ERROR_SUCCESS, script("Process", HAVLO_PDH_ITEMS_NO_INSTANCES, 0));
  DWORD counters = 0, instances = 0;
  EXPECT_EQ(kMoreData, PdhEnumObjectItemsA(nullptr, nullptr, "Process", nullptr, &counters, nullptr,
                                           &instances, PERF_DETAIL_WIZARD, 0));
  EXPECT_EQ(2u, instances);
  std::vector<char> counterList(counters), instanceList(4, 'x');
  instances = 4;
  EXPECT_EQ(ERROR_SUCCESS, PdhEnumObjectItemsA(nullptr, nullptr, "Process", counterList.data(), &counters,
                                               instanceList.data(), &instances,
                                               PERF_DETAIL_WIZARD, 0));
  EXPECT_EQ(2u, instances);
  EXPECT_EQ(std::string("\0\0xx", 4), std::string(instanceList.data(), 4));

  // A listing told to fail returns its status and stores nothing.
  ASSERT_EQ(ERROR_SUCCESS, script("Process", HAVLO_PDH_ITEMS_FAIL, PDH_CSTATUS_NO_OBJECT));
  counters = instances = 123;
  EXPECT_EQ((PDH_STATUS)PDH_CSTATUS_NO_OBJECT,
            PdhEnumObjectItemsA(nullptr, nullptr, "Process", nullptr, &counters, nullptr, &instances,
                                PERF_DETAIL_WIZARD, 0));
  EXPECT_EQ(123u, counters);
  EXPECT_EQ(123u, instances);
  ASSERT_EQ(ERROR_SUCCESS, script("Process", HAVLO_PDH_ITEMS_LISTED, 0));
  EXPECT_EQ(kMoreData, PdhEnumObjectItemsA(nullptr, nullptr, "Process", nullptr, &counters, nullptr,
                                           &instances, PERF_DETAIL_WIZARD, 0));
  EXPECT_GT(instances, 2u);
  EXPECT_EQ((PDH_STATUS)PDH_CSTATUS_NO_OBJECT, script("Nonesuch", HAVLO_PDH_ITEMS_FAIL, 0));
  EXPECT_EQ((PDH_STATUS)PDH_INVALID_ARGUMENT, script("Process", 3, 0));
  counters = instances = 0;
  EXPECT_EQ((PDH_STATUS)PDH_CSTATUS_NO_OBJECT,
            PdhEnumObjectItemsA(nullptr, nullptr, "Nonesuch", nullptr, &counters, nullptr, &instances,
                                PERF_DETAIL_WIZARD, 0));
}

TEST(PdhPath, ElementsMakeTheDocumentedForms) {
  struct Case {
    PDH_COUNTER_PATH_ELEMENTS_A elements;
    const char* path;
  };
  const Case cases[] = {
      {{nullptr, (LPSTR) "Processor", (LPSTR) "_Total", nullptr, (DWORD)-1, (LPSTR) "% Idle Time"},
       "\\Processor(_Total)\\% Idle Time"},
      {{nullptr, (LPSTR) "Memory", nullptr, nullptr, (DWORD)-1, (LPSTR) "Available Bytes"},
       "\\Memory\\Available Bytes"},
      {{nullptr, (LPSTR) "Thread", (LPSTR) "7", (LPSTR) "app_12", 0, (LPSTR) "ID Thread"},
       "\\Thread(app_12/7)\\ID Thread"},
      {{nullptr, (LPSTR) "Process", (LPSTR) "svchost", nullptr, 2, (LPSTR) "Thread Count"},
       "\\Process(svchost#2)\\Thread Count"},
      {{(LPSTR) "\\\\HOST", (LPSTR) "System", nullptr, nullptr, (DWORD)-1, (LPSTR) "Threads"},
       "\\\\HOST\\System\\Threads"},
      {{(LPSTR) "HOST", (LPSTR) "System", nullptr, nullptr, (DWORD)-1, (LPSTR) "Threads"},
       "\\\\HOST\\System\\Threads"},
  };
  for (const Case& c : cases) {
    char path[PDH_MAX_COUNTER_PATH];
    DWORD length = sizeof path;
    PDH_COUNTER_PATH_ELEMENTS_A elements = c.elements;
    ASSERT_EQ(ERROR_SUCCESS, PdhMakeCounterPathA(&elements, path, &length, 0)) << c.path;
    EXPECT_STREQ(c.path, path);
    EXPECT_EQ(strlen(c.path) + 1, length);
  }
  PDH_COUNTER_PATH_ELEMENTS_A noCounter = {nullptr, (LPSTR) "Memory", nullptr, nullptr, 0, nullptr};
  DWORD length = 0;
  EXPECT_EQ((PDH_STATUS)PDH_INVALID_ARGUMENT, PdhMakeCounterPathA(&noCounter, nullptr, &length, 0));
}

TEST_F(PdhQuery, PathsRoundTripAndUnknownNamesFail) {
  char computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD computerLength = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &computerLength));
  PDH_COUNTER_PATH_ELEMENTS_A elements = {computer, (LPSTR) "Processor", (LPSTR) "0", nullptr,
                                          (DWORD)-1, (LPSTR) "% User Time"};
  char path[PDH_MAX_COUNTER_PATH];
  DWORD length = sizeof path;
  ASSERT_EQ(ERROR_SUCCESS, PdhMakeCounterPathA(&elements, path, &length, 0));
  Add(path);
  Add("\\processor(_Total)\\% PROCESSOR TIME");  // names compare without case
  Add("\\Memory\\Available Bytes");
  Add("\\Process(" + OwnImage() + ")\\Working Set");
  Add("\\Process(" + OwnImage() + "#0)\\Working Set");  // "#0" is the first, as no index

  struct Case {
    const char* path;
    DWORD status;
  };
  const Case cases[] = {
      {"\\Nonesuch(0)\\% User Time", PDH_CSTATUS_NO_OBJECT},
      {"\\Processor(0)\\Nonesuch", PDH_CSTATUS_NO_COUNTER},
      {"\\Processor(9999)\\% User Time", PDH_CSTATUS_NO_INSTANCE},
      {"\\Process(nonesuch_1)\\Working Set", PDH_CSTATUS_NO_INSTANCE},
      {"\\Process(Idle#99999)\\Working Set", PDH_CSTATUS_NO_INSTANCE},
      {"\\Processor(0#1)\\% User Time", PDH_CSTATUS_NO_INSTANCE},
      {"\\Processor\\% User Time", PDH_CSTATUS_NO_INSTANCE},
      {"\\Memory(0)\\Available Bytes", PDH_CSTATUS_NO_INSTANCE},
      {"\\\\nonesuch-machine\\Memory\\Available Bytes", PDH_CSTATUS_NO_MACHINE},
      {"Processor(0)\\% User Time", PDH_CSTATUS_BAD_COUNTERNAME},
      {"\\Processor(0)", PDH_CSTATUS_BAD_COUNTERNAME},
      {"\\Processor(0)\\", PDH_CSTATUS_BAD_COUNTERNAME},
      {"", PDH_CSTATUS_BAD_COUNTERNAME},
  };
  for (const Case& c : cases) {
    PDH_HCOUNTER hCounter = nullptr;
    EXPECT_EQ((PDH_STATUS)c.status, PdhAddCounterA(hQuery, c.path, 0, &hCounter)) << c.path;
  }
}

TEST_F(PdhQuery, RawValuesBeforeAndAfterACollection) {
  EXPECT_EQ((PDH_STATUS)PDH_NO_DATA, PdhCollectQueryData(hQuery));
  PDH_HCOUNTER hIdle = Add("\\Processor(_Total)\\% Idle Time");
  PDH_HCOUNTER hThreads = Add("\\System\\Threads");
  PDH_RAW_COUNTER raw;
  ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hIdle, nullptr, &raw));
  EXPECT_EQ((DWORD)PDH_CSTATUS_INVALID_DATA, raw.CStatus);

  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  ASSERT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  DWORD type = 0;
  ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hIdle, &type, &raw));
  EXPECT_EQ((DWORD)PERF_100NSEC_TIMER, type);
  EXPECT_TRUE(raw.CStatus == PDH_CSTATUS_VALID_DATA || raw.CStatus == PDH_CSTATUS_NEW_DATA);
  EXPECT_GT(raw.FirstValue, 0);
  EXPECT_GE(CompareFileTime(&raw.TimeStamp, &before), 0);
  EXPECT_EQ(1u, raw.MultiCount);
  // A 100 ns timer's second value is the time base, the snapshot's time.
  EXPECT_EQ(raw.TimeStamp.dwLowDateTime, (DWORD)raw.SecondValue);

  ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hThreads, &type, &raw));
  EXPECT_EQ((DWORD)PERF_COUNTER_RAWCOUNT, type);
  EXPECT_GE(raw.FirstValue, 2);  // at least this program's and a Wine service's
}

// A process started after the enumeration can still be added (the names
// are read again once), reads its own id while it lives, and reads
// PDH_CSTATUS_NO_INSTANCE once it has gone.
TEST_F(PdhQuery, AnInstanceIsFollowedFromBirthToEnd) {
  DWORD listed = 0;
  ASSERT_EQ(kMoreData, PdhEnumObjectsA(nullptr, nullptr, nullptr, &listed, PERF_DETAIL_WIZARD, FALSE));
  TwinProcesses child;
  ASSERT_TRUE(TwinProcessesStart(&child, 1));
  PDH_HCOUNTER hId = Add("\\Process(" + child.name + ")\\ID Process");
  PDH_RAW_COUNTER raw = {};
  EXPECT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  EXPECT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hId, nullptr, &raw));
  EXPECT_EQ((LONGLONG)child.ids[0], raw.FirstValue);

  EXPECT_TRUE(TwinProcessesEndOne(&child, 0));
  TwinProcessesEnd(&child);
  EXPECT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  EXPECT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hId, nullptr, &raw));
  EXPECT_EQ((DWORD)PDH_CSTATUS_NO_INSTANCE, raw.CStatus);
  EXPECT_EQ(0, raw.FirstValue);
}

// Three processes of one image: the lists hold their name three times, and
// their first threads' name too; "name", "name#1" and "name#2" read three
// different processes, each with its first thread under "name/0" with the
// same index. An index names a place in the list, not a process: once one
// has ended, the first two indexes read the two left and the third none.
TEST_F(PdhQuery, ProcessesOfOneImageShareANameThatIndexesTellApart) {
  TwinProcesses twins;
  ASSERT_TRUE(TwinProcessesStart(&twins, 3));
  std::vector<std::string> processes = InstancesNow("Process");
  std::vector<std::string> threads = InstancesNow("Thread");
  EXPECT_EQ(3, std::count(processes.begin(), processes.end(), twins.name));
  EXPECT_EQ(3, std::count(threads.begin(), threads.end(), twins.name + "/0"));

  std::vector<PDH_HCOUNTER> hProcessIds, hThreadOwners;
  const DWORD indexes[] = {(DWORD)-1, 1, 2};
  for (DWORD index : indexes) {
    PDH_COUNTER_PATH_ELEMENTS_A process = {nullptr, (LPSTR) "Process", (LPSTR)twins.name.c_str(),
                                           nullptr, index, (LPSTR) "ID Process"};
    std::string threadName = twins.name + "/0";
    PDH_COUNTER_PATH_ELEMENTS_A thread = {nullptr, (LPSTR) "Thread", (LPSTR)threadName.c_str(), nullptr,
                                          index, (LPSTR) "ID Process"};
    char path[PDH_MAX_COUNTER_PATH];
    DWORD length = sizeof path;
    ASSERT_EQ(ERROR_SUCCESS, PdhMakeCounterPathA(&process, path, &length, 0));
    hProcessIds.push_back(Add(path));
    length = sizeof path;
    ASSERT_EQ(ERROR_SUCCESS, PdhMakeCounterPathA(&thread, path, &length, 0));
    hThreadOwners.push_back(Add(path));
  }
  PDH_HCOUNTER hNone = nullptr;
  EXPECT_EQ((PDH_STATUS)PDH_CSTATUS_NO_INSTANCE,
            PdhAddCounterA(hQuery, ("\\Process(" + twins.name + "#3)\\ID Process").c_str(), 0,
                           &hNone));

  auto read = [](PDH_HCOUNTER hCounter) {
    PDH_RAW_COUNTER raw = {};
    EXPECT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hCounter, nullptr, &raw));
    return raw.CStatus == PDH_CSTATUS_NO_INSTANCE ? (LONGLONG)-1 : raw.FirstValue;
  };
  ASSERT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  std::vector<LONGLONG> ids, owners;
  for (int i = 0; i < 3; i++) {
    ids.push_back(read(hProcessIds[i]));
    owners.push_back(read(hThreadOwners[i]));
  }
  EXPECT_EQ(ids, owners) << "a process and its first thread share the index";
  std::vector<LONGLONG> sorted = ids, expected(twins.ids.begin(), twins.ids.end());
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, sorted) << "each index reads a process of its own";

  size_t first = std::find(twins.ids.begin(), twins.ids.end(), (DWORD)ids[0]) - twins.ids.begin();
  ASSERT_LT(first, twins.ids.size());
  ASSERT_TRUE(TwinProcessesEndOne(&twins, first));
  ASSERT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  std::vector<LONGLONG> left = {read(hProcessIds[0]), read(hProcessIds[1])};
  std::sort(left.begin(), left.end());
  std::vector<LONGLONG> survivors;
  for (size_t i = 0; i < twins.ids.size(); i++) {
    if (i != first) survivors.push_back(twins.ids[i]);
  }
  std::sort(survivors.begin(), survivors.end());
  EXPECT_EQ(survivors, left);
  EXPECT_EQ(-1, read(hProcessIds[2]));
  EXPECT_EQ(-1, read(hThreadOwners[2]));
  TwinProcessesEnd(&twins);
}

// PDH compares instance names without regard to case: "synthetic/5" and
// "SYNTHETIC/5" (the layer's synthetic threads 5, 105 and 205) are one
// name, told apart by "#1" and "#2" whatever case a path writes.
TEST_F(PdhQuery, NamesThatDifferOnlyInCaseAreOneNameToTheIndex) {
  auto synthetic = (HavloPdhScriptSyntheticFunction)(void*)GetProcAddress(
      GetModuleHandleA("pdh.dll"), HAVLO_PDH_SCRIPT_SYNTHETIC_EXPORT);
  ASSERT_NE(nullptr, synthetic);
  ASSERT_EQ(ERROR_SUCCESS, synthetic(300));
  DWORD length = 0;
  PdhEnumObjectsA(nullptr, nullptr, nullptr, &length, PERF_DETAIL_WIZARD, TRUE);
  struct Case {
    const char* path;
    LONGLONG thread;  // the synthetic thread it reads
  } cases[] = {
      {"\\Thread(synthetic/5)\\ID Thread", 5},
      {"\\Thread(SYNTHETIC/5)\\ID Thread", 5},
      {"\\Thread(Synthetic/5#1)\\ID Thread", 105},
      {"\\Thread(synthetic/5#2)\\ID Thread", 205},
  };
  std::vector<PDH_HCOUNTER> counters;
  for (const Case& c : cases) counters.push_back(Add(c.path));
  PDH_HCOUNTER none = nullptr;
  EXPECT_EQ((PDH_STATUS)PDH_CSTATUS_NO_INSTANCE,
            PdhAddCounterA(hQuery, "\\Thread(SYNTHETIC/5#3)\\ID Thread", 0, &none));
  ASSERT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  for (size_t i = 0; i < counters.size(); i++) {
    PDH_RAW_COUNTER raw = {};
    ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(counters[i], nullptr, &raw));
    EXPECT_EQ(0x40000 + cases[i].thread, raw.FirstValue) << cases[i].path;
  }
  synthetic(0);
  PdhEnumObjectsA(nullptr, nullptr, nullptr, &length, PERF_DETAIL_WIZARD, TRUE);
}

TEST_F(PdhQuery, StaleAndMadeUpHandlesAreInvalid) {
  const PDH_STATUS invalid = (PDH_STATUS)PDH_INVALID_HANDLE;
  PDH_HCOUNTER hCounter = Add("\\System\\Processes");
  ASSERT_EQ(ERROR_SUCCESS, PdhRemoveCounter(hCounter));
  PDH_RAW_COUNTER raw;
  EXPECT_EQ(invalid, PdhGetRawCounterValue(hCounter, nullptr, &raw));
  EXPECT_EQ(invalid, PdhRemoveCounter(hCounter));

  // A new counter may reuse the slot; the old handle stays dead.
  PDH_HCOUNTER hNext = Add("\\System\\Processes");
  EXPECT_NE(hCounter, hNext);
  EXPECT_EQ(invalid, PdhRemoveCounter(hCounter));

  for (HANDLE made : {(HANDLE)nullptr, (HANDLE)1, (HANDLE)0x12345678, INVALID_HANDLE_VALUE}) {
    PDH_HCOUNTER hOut = nullptr;
    EXPECT_EQ(invalid, PdhCollectQueryData(made));
    EXPECT_EQ(invalid, PdhAddCounterA(made, "\\System\\Processes", 0, &hOut));
    EXPECT_EQ(invalid, PdhCloseQuery(made));
    EXPECT_EQ(invalid, PdhRemoveCounter(made));
    EXPECT_EQ(invalid, PdhGetRawCounterValue(made, nullptr, &raw));
  }
  // A query handle is no counter handle and the other way round.
  EXPECT_EQ(invalid, PdhRemoveCounter(hQuery));
  EXPECT_EQ(invalid, PdhCollectQueryData(hNext));

  // Closing the query ends its counters with it.
  ASSERT_EQ(ERROR_SUCCESS, PdhCloseQuery(hQuery));
  EXPECT_EQ(invalid, PdhGetRawCounterValue(hNext, nullptr, &raw));
  EXPECT_EQ(invalid, PdhCollectQueryData(hQuery));
  EXPECT_EQ(invalid, PdhCloseQuery(hQuery));
  hQuery = nullptr;
}
