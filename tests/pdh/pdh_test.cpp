// The performance-data layer as the service uses it: the enumeration adds
// hundreds of live counters in the order object, instance, counter; lists
// and paths answer the two-call sizing protocol; paths round-trip and
// unknown names fail with PDH's statuses; handles are checked; and values
// move between two collections.
#include <windows.h>
#include <pdh.h>
#include <pdhmsg.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/pdh/service_enumeration.h"
#include "wine/pdh/havlo_pdh.h"

namespace {

const PDH_STATUS kMoreData = (PDH_STATUS)PDH_MORE_DATA;

// The image of this test program as the Process object names it.
std::string OwnProcessInstance() {
  char path[MAX_PATH];
  GetModuleFileNameA(NULL, path, sizeof path);
  std::string image = strrchr(path, '\\') + 1;
  image.resize(image.size() - 4);  // ".exe"
  return image + "_" + std::to_string(GetCurrentProcessId());
}

class PdhQuery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, PdhOpenQueryA(NULL, 0, &hQuery)); }
  void TearDown() override {
    if (hQuery) {
      EXPECT_EQ(ERROR_SUCCESS, PdhCloseQuery(hQuery));
    }
  }
  PDH_HCOUNTER Add(const std::string& path) {
    PDH_HCOUNTER hCounter = NULL;
    EXPECT_EQ(ERROR_SUCCESS, PdhAddCounterA(hQuery, path.c_str(), 0, &hCounter)) << path;
    return hCounter;
  }
  PDH_HQUERY hQuery = NULL;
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
  size_t next = 0;
  for (const std::string& object : source.objects) {
    DWORD counterLength = 0, instanceLength = 0;
    PdhEnumObjectItemsA(NULL, NULL, object.c_str(), NULL, &counterLength, NULL, &instanceLength,
                        PERF_DETAIL_WIZARD, 0);
    if (instanceLength == 0) continue;
    std::vector<char> counters(counterLength), instances(instanceLength);
    ASSERT_EQ(ERROR_SUCCESS,
              PdhEnumObjectItemsA(NULL, NULL, object.c_str(), counters.data(), &counterLength,
                                  instances.data(), &instanceLength, PERF_DETAIL_WIZARD, 0));
    for (const std::string& instance : SplitNameList(instances.data())) {
      for (const std::string& counter : SplitNameList(counters.data())) {
        ASSERT_LT(next, source.counters.size());
        const EnumeratedCounter& added = source.counters[next++];
        ASSERT_EQ(object + "|" + instance + "|" + counter,
                  added.object + "|" + added.instance + "|" + added.counter);
        EXPECT_EQ("\\" + object + "(" + instance + ")\\" + counter, added.path);
      }
    }
  }
  EXPECT_EQ(source.counters.size(), next);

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
  EXPECT_EQ(1u, instances["Process"].count(OwnProcessInstance()));
  EXPECT_EQ(1u, instances["Thread"].count(OwnProcessInstance() + "/" +
                                          std::to_string(GetCurrentThreadId())));
}

TEST_F(PdhEnumeration, TwoCollectionsASecondApartMoveTheValues) {
  ASSERT_EQ(ERROR_SUCCESS, PdhCollectQueryData(source.hQuery));
  std::vector<PDH_RAW_COUNTER> before(source.counters.size());
  for (size_t i = 0; i < before.size(); i++) {
    ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(source.counters[i].hCounter, NULL, &before[i]));
  }
  // A second of machine time, and some CPU time of this thread.
  HANDLE hNever = CreateEventA(NULL, TRUE, FALSE, NULL);
  ASSERT_NE(nullptr, hNever);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hNever, 1000));
  CloseHandle(hNever);
  FILETIME created, exited, kernel, user, startKernel, startUser;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &startKernel, &startUser);
  volatile unsigned spin = 0;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
    for (int i = 0; i < 100000; i++) spin = spin + i;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    if (CompareFileTime(&user, &startUser) != 0 || CompareFileTime(&kernel, &startKernel) != 0) {
      break;
    }
  }
  ASSERT_EQ(ERROR_SUCCESS, PdhCollectQueryData(source.hQuery));

  std::map<std::string, int> changed, all;
  std::map<std::string, bool> processorMoved;
  std::string ownProcess = OwnProcessInstance();
  std::string ownThread = ownProcess + "/" + std::to_string(GetCurrentThreadId());
  for (size_t i = 0; i < before.size(); i++) {
    const EnumeratedCounter& counter = source.counters[i];
    PDH_RAW_COUNTER after;
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(counter.hCounter, &type, &after));
    EXPECT_NE(0u, type);
    EXPECT_GT(CompareFileTime(&after.TimeStamp, &before[i].TimeStamp), 0) << counter.path;
    std::string group = counter.object;
    if (counter.instance == ownProcess) group = "own process";
    if (counter.instance == ownThread) group = "own thread";
    bool moved = after.FirstValue != before[i].FirstValue;
    changed[group] += moved;
    if (group == "Processor") processorMoved[counter.instance] |= moved;
    all[group]++;
    // This thread spent CPU time in between, so its own CPU time and that
    // of its process (the sum over the process's threads) must have grown.
    if ((group == "own process" || group == "own thread") &&
        counter.counter == "% Processor Time") {
      EXPECT_GT(after.FirstValue, before[i].FirstValue) << counter.path;
    }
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
  static PDH_COUNTER_PATH_ELEMENTS_A path = {NULL, (LPSTR) "Processor", (LPSTR) "0", NULL,
                                             (DWORD)-1, (LPSTR) "% User Time"};
  const Case cases[] = {
      {"objects",
       [](char* buffer, DWORD* length) {
         return PdhEnumObjectsA(NULL, NULL, buffer, length, PERF_DETAIL_WIZARD, FALSE);
       },
       true, std::string("Processor\0Process\0Thread\0Memory\0System\0", 40)},
      {"counters of Memory",
       [](char* buffer, DWORD* length) {
         DWORD instances = 0;
         PDH_STATUS status = PdhEnumObjectItemsA(NULL, NULL, "Memory", buffer, length, NULL,
                                                 &instances, PERF_DETAIL_WIZARD, 0);
         return instances == 0 ? status : (PDH_STATUS)-1;
       },
       true, ""},
      {"instances of Processor",
       [](char* buffer, DWORD* length) {
         DWORD counters = 4096;
         static char counterList[4096];
         return PdhEnumObjectItemsA(NULL, NULL, "Processor", counterList, &counters, buffer,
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
    ASSERT_EQ(kMoreData, c.call(NULL, &need));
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

TEST(PdhSizing, ObjectsWithoutInstancesReportNoInstanceList) {
  for (const char* object : {"Memory", "System"}) {
    DWORD counters = 0, instances = 123;
    EXPECT_EQ(kMoreData, PdhEnumObjectItemsA(NULL, NULL, object, NULL, &counters, NULL,
                                             &instances, PERF_DETAIL_WIZARD, 0));
    EXPECT_EQ(0u, instances) << object;
    std::vector<char> list(counters);
    instances = 0;
    EXPECT_EQ(ERROR_SUCCESS, PdhEnumObjectItemsA(NULL, NULL, object, list.data(), &counters, NULL,
                                                 &instances, PERF_DETAIL_WIZARD, 0));
    EXPECT_EQ(0u, instances);
  }
  DWORD counters = 0, instances = 0;
  EXPECT_EQ((PDH_STATUS)PDH_CSTATUS_NO_OBJECT,
            PdhEnumObjectItemsA(NULL, NULL, "Nonesuch", NULL, &counters, NULL, &instances,
                                PERF_DETAIL_WIZARD, 0));
}

TEST(PdhPath, ElementsMakeTheDocumentedForms) {
  struct Case {
    PDH_COUNTER_PATH_ELEMENTS_A elements;
    const char* path;
  };
  const Case cases[] = {
      {{NULL, (LPSTR) "Processor", (LPSTR) "_Total", NULL, (DWORD)-1, (LPSTR) "% Idle Time"},
       "\\Processor(_Total)\\% Idle Time"},
      {{NULL, (LPSTR) "Memory", NULL, NULL, (DWORD)-1, (LPSTR) "Available Bytes"},
       "\\Memory\\Available Bytes"},
      {{NULL, (LPSTR) "Thread", (LPSTR) "7", (LPSTR) "app_12", 0, (LPSTR) "ID Thread"},
       "\\Thread(app_12/7)\\ID Thread"},
      {{NULL, (LPSTR) "Process", (LPSTR) "svchost", NULL, 2, (LPSTR) "Thread Count"},
       "\\Process(svchost#2)\\Thread Count"},
      {{(LPSTR) "\\\\HOST", (LPSTR) "System", NULL, NULL, (DWORD)-1, (LPSTR) "Threads"},
       "\\\\HOST\\System\\Threads"},
      {{(LPSTR) "HOST", (LPSTR) "System", NULL, NULL, (DWORD)-1, (LPSTR) "Threads"},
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
  PDH_COUNTER_PATH_ELEMENTS_A noCounter = {NULL, (LPSTR) "Memory", NULL, NULL, 0, NULL};
  DWORD length = 0;
  EXPECT_EQ((PDH_STATUS)PDH_INVALID_ARGUMENT, PdhMakeCounterPathA(&noCounter, NULL, &length, 0));
}

TEST_F(PdhQuery, PathsRoundTripAndUnknownNamesFail) {
  char computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD computerLength = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &computerLength));
  PDH_COUNTER_PATH_ELEMENTS_A elements = {computer, (LPSTR) "Processor", (LPSTR) "0", NULL,
                                          (DWORD)-1, (LPSTR) "% User Time"};
  char path[PDH_MAX_COUNTER_PATH];
  DWORD length = sizeof path;
  ASSERT_EQ(ERROR_SUCCESS, PdhMakeCounterPathA(&elements, path, &length, 0));
  Add(path);
  Add("\\processor(_Total)\\% PROCESSOR TIME");  // names compare without case
  Add("\\Memory\\Available Bytes");
  Add("\\Process(" + OwnProcessInstance() + ")\\Working Set");

  struct Case {
    const char* path;
    DWORD status;
  };
  const Case cases[] = {
      {"\\Nonesuch(0)\\% User Time", PDH_CSTATUS_NO_OBJECT},
      {"\\Processor(0)\\Nonesuch", PDH_CSTATUS_NO_COUNTER},
      {"\\Processor(9999)\\% User Time", PDH_CSTATUS_NO_INSTANCE},
      {"\\Process(nonesuch_1)\\Working Set", PDH_CSTATUS_NO_INSTANCE},
      {"\\Processor\\% User Time", PDH_CSTATUS_NO_INSTANCE},
      {"\\Memory(0)\\Available Bytes", PDH_CSTATUS_NO_INSTANCE},
      {"\\\\nonesuch-machine\\Memory\\Available Bytes", PDH_CSTATUS_NO_MACHINE},
      {"Processor(0)\\% User Time", PDH_CSTATUS_BAD_COUNTERNAME},
      {"\\Processor(0)", PDH_CSTATUS_BAD_COUNTERNAME},
      {"\\Processor(0)\\", PDH_CSTATUS_BAD_COUNTERNAME},
      {"", PDH_CSTATUS_BAD_COUNTERNAME},
  };
  for (const Case& c : cases) {
    PDH_HCOUNTER hCounter = NULL;
    EXPECT_EQ((PDH_STATUS)c.status, PdhAddCounterA(hQuery, c.path, 0, &hCounter)) << c.path;
  }
}

TEST_F(PdhQuery, RawValuesBeforeAndAfterACollection) {
  EXPECT_EQ((PDH_STATUS)PDH_NO_DATA, PdhCollectQueryData(hQuery));
  PDH_HCOUNTER hIdle = Add("\\Processor(_Total)\\% Idle Time");
  PDH_HCOUNTER hThreads = Add("\\System\\Threads");
  PDH_RAW_COUNTER raw;
  ASSERT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hIdle, NULL, &raw));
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
  ASSERT_EQ(kMoreData, PdhEnumObjectsA(NULL, NULL, NULL, &listed, PERF_DETAIL_WIZARD, FALSE));
  char path[MAX_PATH];
  GetModuleFileNameA(NULL, path, sizeof path);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child;
  char commandLine[] = "pdh_test.exe --gtest_list_tests";
  ASSERT_TRUE(CreateProcessA(path, commandLine, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL,
                             &startup, &child));
  CloseHandle(child.hThread);
  std::string instance = "pdh_test_" + std::to_string(child.dwProcessId);
  PDH_HCOUNTER hId = Add("\\Process(" + instance + ")\\ID Process");
  PDH_RAW_COUNTER raw = {};
  EXPECT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  EXPECT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hId, NULL, &raw));
  EXPECT_EQ((LONGLONG)child.dwProcessId, raw.FirstValue);

  EXPECT_TRUE(TerminateProcess(child.hProcess, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 30000));
  CloseHandle(child.hProcess);
  EXPECT_EQ(ERROR_SUCCESS, PdhCollectQueryData(hQuery));
  EXPECT_EQ(ERROR_SUCCESS, PdhGetRawCounterValue(hId, NULL, &raw));
  EXPECT_EQ((DWORD)PDH_CSTATUS_NO_INSTANCE, raw.CStatus);
  EXPECT_EQ(0, raw.FirstValue);
}

TEST_F(PdhQuery, StaleAndMadeUpHandlesAreInvalid) {
  const PDH_STATUS invalid = (PDH_STATUS)PDH_INVALID_HANDLE;
  PDH_HCOUNTER hCounter = Add("\\System\\Processes");
  ASSERT_EQ(ERROR_SUCCESS, PdhRemoveCounter(hCounter));
  PDH_RAW_COUNTER raw;
  EXPECT_EQ(invalid, PdhGetRawCounterValue(hCounter, NULL, &raw));
  EXPECT_EQ(invalid, PdhRemoveCounter(hCounter));

  // A new counter may reuse the slot; the old handle stays dead.
  PDH_HCOUNTER hNext = Add("\\System\\Processes");
  EXPECT_NE(hCounter, hNext);
  EXPECT_EQ(invalid, PdhRemoveCounter(hCounter));

  for (HANDLE made : {(HANDLE)NULL, (HANDLE)1, (HANDLE)0x12345678, INVALID_HANDLE_VALUE}) {
    PDH_HCOUNTER hOut = NULL;
    EXPECT_EQ(invalid, PdhCollectQueryData(made));
    EXPECT_EQ(invalid, PdhAddCounterA(made, "\\System\\Processes", 0, &hOut));
    EXPECT_EQ(invalid, PdhCloseQuery(made));
    EXPECT_EQ(invalid, PdhRemoveCounter(made));
    EXPECT_EQ(invalid, PdhGetRawCounterValue(made, NULL, &raw));
  }
  // A query handle is no counter handle and the other way round.
  EXPECT_EQ(invalid, PdhRemoveCounter(hQuery));
  EXPECT_EQ(invalid, PdhCollectQueryData(hNext));

  // Closing the query ends its counters with it.
  ASSERT_EQ(ERROR_SUCCESS, PdhCloseQuery(hQuery));
  EXPECT_EQ(invalid, PdhGetRawCounterValue(hNext, NULL, &raw));
  EXPECT_EQ(invalid, PdhCollectQueryData(hQuery));
  EXPECT_EQ(invalid, PdhCloseQuery(hQuery));
  hQuery = NULL;
}
