// The counter source at a real machine's size, under Wine with the
// project's pdh.dll: its synthetic threads (HavloPdhScriptSynthetic, or
// the layer's registry switch for the service) make the machine as large
// as asked. One measurement per command:
//
//   counter_bench source COUNTERS...
//     In this process, for each total of counters: the open's time, the
//     memory it holds (private bytes), one collection into the generator,
//     and beside it the cost of the samples themselves, one collection's
//     reading from the layer plus the hashing of 8 bytes a counter.
//   counter_bench service COUNTERS SECONDS
//     The service restarted on a machine of that many counters (0: the
//     machine as it is): the time from the start to the first byte, over
//     three starts, and the drain rate over SECONDS.
//   counter_bench threads COUNT SECONDS
//     The same with COUNT idle threads kept alive in processes of the
//     prefix (children of this one, "counter_bench idle N EVENT").
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "client/havlo.h"
#include "crypto/umac.h"
#include "generator/generator.h"
#include "generator/counter_source.h"
#include "generator/gatherer.h"
#include "tools/service_control.h"
#include "bench/bench_service.h"
#include "wine/pdh/havlo_pdh.h"

namespace {

const DWORD kTimeoutMs = 300000;
// Counters of one synthetic thread: the layer's Thread object.
const int kThreadCounters = 10;

int Fail(const char *what) {
  fprintf(stderr, "counter_bench: %s\n", what);
  return 1;
}

// The bytes the process has committed (Wine reports no private bytes).
SIZE_T PrivateBytes(void) {
  PROCESS_MEMORY_COUNTERS counters;
  memset(&counters, 0, sizeof counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
}

// The counters the machine has without synthetic threads.
int MachineCounters(void) {
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  int count = CounterSourceCount();
  CounterSourceClose(&query);
  return count;
}

int SyntheticThreadsFor(int counters, int machine) {
  return counters > machine ? (counters - machine) / kThreadCounters : 0;
}

int Source(int argc, char **argv) {
  HMODULE hPdh = GetModuleHandleA("pdh.dll");
  auto synthetic = (HavloPdhScriptSyntheticFunction)(void *)GetProcAddress(
      hPdh, HAVLO_PDH_SCRIPT_SYNTHETIC_EXPORT);
  if (!synthetic) return Fail("the prefix's pdh.dll is not the project's layer");
  if (GeneratorInit() != 1) return Fail("no generator");
  GathererRegister();
  FirstSeed();
  int machine = MachineCounters();
  printf("the machine without synthetic threads: %d counters\n", machine);
  for (int a = 0; a < argc; a++) {
    synthetic(SyntheticThreadsFor(atoi(argv[a]), machine));
    // The layer reads the machine again at a refreshing enumeration.
    DWORD length = 0;
    PdhEnumObjectsA(nullptr, nullptr, nullptr, &length, PERF_DETAIL_WIZARD, TRUE);
    SIZE_T before = PrivateBytes();
    PDH_HQUERY query = nullptr;
    double start = NowMs();
    CounterSourceOpen(&query);
    double opened = NowMs();
    if (query == nullptr) return Fail("no counter source");
    SIZE_T held = PrivateBytes() - before;
    int counters = CounterSourceCount();
    GathererCounterPass(query);  // the first collection reads every instance afresh
    double collect = NowMs();
    GathererCounterPass(query);
    double collected = NowMs();
    // The samples themselves: the layer's collection and values, and the
    // hashing of their 8 bytes each.
    double readStart = NowMs();
    PdhCollectQueryData(query);
    std::vector<unsigned char> values((size_t)counters * 8);
    for (int i = 0; i < counters; i++) {
      PDH_RAW_COUNTER raw;
      PdhGetRawCounterValue(CounterSourceHandle(i), nullptr, &raw);
      memcpy(&values[(size_t)i * 8], &raw.FirstValue, 8);
    }
    double read = NowMs();
    unsigned char key[UMAC_KEY_BYTES] = {1};
    UmacContext *umac = UmacCreate(key);
    double hashStart = NowMs();
    for (int i = 0; i < counters; i++) UmacUpdate(umac, &values[(size_t)i * 8], 8);
    double hashed = NowMs();
    UmacDelete(umac);
    double collection = collected - collect;
    double samples = (read - readStart) + (hashed - hashStart);
    printf("%6d counters: open %.0f ms, %.1f MiB held; a collection %.1f ms (%.2f us a counter);"
           " its samples %.1f ms (layer %.1f ms, hashing %.1f ms): ratio %.2f (target 2 or less)\n",
           counters, opened - start, (double)held / 1048576.0, collection,
           1000.0 * collection / counters, samples, read - readStart, hashed - hashStart,
           collection / samples);
    CounterSourceClose(&query);
  }
  synthetic(0);
  return 0;
}

// Three starts to the first byte, then the drain rate over seconds, from
// the first request that had to wait for a new block on.
int Service(double seconds, const char *what) {
  std::vector<double> times;
  unsigned char block[8];
  for (int i = 0; i < 3; i++) {
    if (!Stopped()) return Fail("the service does not stop");
    double start = NowMs();
    if (HavloServiceStart() != 0) return Fail("the service does not start");
    int result = HavloRandomBytes(block, 1, kTimeoutMs);
    if (result != HAVLO_OK) return Fail(HavloResultText(result));
    times.push_back(NowMs() - start);
  }
  std::sort(times.begin(), times.end());
  double start, end;
  unsigned long long bytes;
  int result = DrainReservoir(&start);
  if (result == HAVLO_OK) result = DrainFor(start, seconds, &bytes, &end);
  if (result != HAVLO_OK) return Fail(HavloResultText(result));
  printf("%s: start to first byte median %.0f ms (max %.0f ms); drain %.2f bytes/s over %.0f s\n",
         what, times[1], times[2], (double)bytes * 1000.0 / (end - start), (end - start) / 1000.0);
  return 0;
}

// The layer's switch for other processes, read at their first call.
void SyntheticForTheService(DWORD threads) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, HAVLO_PDH_SCRIPT_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  if (threads) {
    RegSetValueExA(key, "SyntheticThreads", 0, REG_DWORD, (const BYTE *)&threads, sizeof threads);
  } else {
    RegDeleteValueA(key, "SyntheticThreads");
  }
  RegCloseKey(key);
}

DWORD WINAPI Idle(LPVOID) {
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  const char *command = argc > 1 ? argv[1] : "";
  if (strcmp(command, "source") == 0 && argc > 2) return Source(argc - 2, argv + 2);
  if (strcmp(command, "service") == 0 && argc > 3) {
    int counters = atoi(argv[2]);
    int machine = MachineCounters();
    SyntheticForTheService((DWORD)SyntheticThreadsFor(counters, machine));
    char what[64];
    snprintf(what, sizeof what, "%d counters", counters > machine ? counters : machine);
    int result = Service(atof(argv[3]), what);
    SyntheticForTheService(0);
    Stopped();
    HavloServiceStart();
    return result;
  }
  if (strcmp(command, "threads") == 0 && argc > 3) {
    // A 32-bit process under Wine holds some 950 threads at most: the
    // idle threads live in children of 500 each.
    int count = atoi(argv[2]);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE ready = CreateEventA(&inherited, FALSE, FALSE, nullptr);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::vector<HANDLE> children;
    for (int left = count; left > 0; left -= 500) {
      char line[MAX_PATH + 64];
      snprintf(line, sizeof line, "\"%s\" idle %d %lu", self, left < 500 ? left : 500,
               (unsigned long)(UINT_PTR)ready);
      STARTUPINFOA startup;
      memset(&startup, 0, sizeof startup);
      startup.cb = sizeof startup;
      PROCESS_INFORMATION child;
      if (!CreateProcessA(self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        return Fail("cannot start a process for idle threads");
      }
      CloseHandle(child.hThread);
      children.push_back(child.hProcess);
      if (WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0) return Fail("no idle threads");
    }
    char what[64];
    snprintf(what, sizeof what, "%d idle threads", count);
    int result = Service(atof(argv[3]), what);
    for (HANDLE child : children) {
      TerminateProcess(child, 0);
      WaitForSingleObject(child, 30000);
      CloseHandle(child);
    }
    return result;
  }
  if (strcmp(command, "idle") == 0 && argc > 3) {
    for (int i = 0; i < atoi(argv[2]); i++) {
      HANDLE thread = CreateThread(nullptr, 65536, Idle, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
      if (thread == nullptr) return Fail("cannot start the idle threads");
      CloseHandle(thread);
    }
    SetEvent((HANDLE)(UINT_PTR)strtoul(argv[3], nullptr, 10));
    Sleep(INFINITE);
  }
  fprintf(stderr,
          "usage: counter_bench source COUNTERS... | service COUNTERS SECONDS | threads COUNT SECONDS\n");
  return 2;
}
