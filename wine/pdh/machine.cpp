// The object table and the snapshot readers, one reader per object. Each
// reader uses only Win32 calls that Wine implements with live data:
//   Processor: NtQuerySystemInformation(SystemProcessorPerformanceInformation)
//   Process:   a toolhelp snapshot, GetProcessMemoryInfo, GetProcessIoCounters,
//              GetProcessHandleCount; CPU times as the sum of the threads'
//   Thread:    the same toolhelp snapshot, OpenThread + GetThreadTimes
//   Memory:    GlobalMemoryStatusEx, GetPerformanceInfo
//   System:    GetPerformanceInfo, GetTickCount64
// Wine's GetProcessTimes reports the calling process's own times for any
// process handle, so a process's CPU time is summed from its live threads
// instead (the time of threads that have ended is not included).
#include "wine/pdh/machine.h"

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>
#include <winternl.h>

/* ---------------- The object table ---------------- */

namespace {

enum ProcessorCounter { CPU_PROCESSOR, CPU_USER, CPU_PRIVILEGED, CPU_IDLE, CPU_COUNT };
const MachineCounter kProcessorCounters[CPU_COUNT] = {
    {"% Processor Time", PERF_100NSEC_TIMER_INV},
    {"% User Time", PERF_100NSEC_TIMER},
    {"% Privileged Time", PERF_100NSEC_TIMER},
    {"% Idle Time", PERF_100NSEC_TIMER},
};

enum ProcessCounter {
  PROC_PROCESSOR, PROC_USER, PROC_PRIVILEGED, PROC_ID, PROC_PARENT, PROC_THREADS,
  PROC_PRIORITY, PROC_HANDLES, PROC_WORKING_SET, PROC_WORKING_SET_PEAK, PROC_PAGE_FAULTS,
  PROC_PAGE_FILE, PROC_PAGE_FILE_PEAK, PROC_PRIVATE, PROC_IO_READ_OPS, PROC_IO_WRITE_OPS,
  PROC_IO_OTHER_OPS, PROC_IO_READ_BYTES, PROC_IO_WRITE_BYTES, PROC_IO_OTHER_BYTES, PROC_COUNT
};
const MachineCounter kProcessCounters[PROC_COUNT] = {
    {"% Processor Time", PERF_100NSEC_TIMER},
    {"% User Time", PERF_100NSEC_TIMER},
    {"% Privileged Time", PERF_100NSEC_TIMER},
    {"ID Process", PERF_COUNTER_RAWCOUNT},
    {"Creating Process ID", PERF_COUNTER_RAWCOUNT},
    {"Thread Count", PERF_COUNTER_RAWCOUNT},
    {"Priority Base", PERF_COUNTER_RAWCOUNT},
    {"Handle Count", PERF_COUNTER_RAWCOUNT},
    {"Working Set", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Working Set Peak", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Page Faults/sec", PERF_COUNTER_COUNTER},
    {"Page File Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Page File Bytes Peak", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Private Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
    {"IO Read Operations/sec", PERF_COUNTER_BULK_COUNT},
    {"IO Write Operations/sec", PERF_COUNTER_BULK_COUNT},
    {"IO Other Operations/sec", PERF_COUNTER_BULK_COUNT},
    {"IO Read Bytes/sec", PERF_COUNTER_BULK_COUNT},
    {"IO Write Bytes/sec", PERF_COUNTER_BULK_COUNT},
    {"IO Other Bytes/sec", PERF_COUNTER_BULK_COUNT},
};

enum ThreadCounter {
  THR_PROCESSOR, THR_USER, THR_PRIVILEGED, THR_ELAPSED, THR_ID, THR_PROCESS,
  THR_PRIORITY_BASE, THR_PRIORITY_CURRENT, THR_COUNT
};
const MachineCounter kThreadCounters[THR_COUNT] = {
    {"% Processor Time", PERF_100NSEC_TIMER},
    {"% User Time", PERF_100NSEC_TIMER},
    {"% Privileged Time", PERF_100NSEC_TIMER},
    {"Elapsed Time", PERF_ELAPSED_TIME},
    {"ID Thread", PERF_COUNTER_RAWCOUNT},
    {"ID Process", PERF_COUNTER_RAWCOUNT},
    {"Priority Base", PERF_COUNTER_RAWCOUNT},
    {"Priority Current", PERF_COUNTER_RAWCOUNT},
};

enum MemoryCounter {
  MEM_AVAILABLE, MEM_COMMITTED, MEM_COMMIT_LIMIT, MEM_CACHE, MEM_POOL_PAGED,
  MEM_POOL_NONPAGED, MEM_COUNT
};
const MachineCounter kMemoryCounters[MEM_COUNT] = {
    {"Available Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Committed Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Commit Limit", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Cache Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Pool Paged Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Pool Nonpaged Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
};

enum SystemCounter { SYS_PROCESSES, SYS_THREADS, SYS_UP_TIME, SYS_COUNT };
const MachineCounter kSystemCounters[SYS_COUNT] = {
    {"Processes", PERF_COUNTER_RAWCOUNT},
    {"Threads", PERF_COUNTER_RAWCOUNT},
    {"System Up Time", PERF_ELAPSED_TIME},
};

enum ObjectIndex { OBJ_PROCESSOR, OBJ_PROCESS, OBJ_THREAD, OBJ_MEMORY, OBJ_SYSTEM };
const MachineObject kObjects[MACHINE_OBJECT_COUNT] = {
    {"Processor", 1, CPU_COUNT, kProcessorCounters},
    {"Process", 1, PROC_COUNT, kProcessCounters},
    {"Thread", 1, THR_COUNT, kThreadCounters},
    {"Memory", 0, MEM_COUNT, kMemoryCounters},
    {"System", 0, SYS_COUNT, kSystemCounters},
};

static_assert((int)CPU_COUNT <= (int)MACHINE_COUNTERS_MAX && (int)PROC_COUNT <= (int)MACHINE_COUNTERS_MAX &&
                  (int)THR_COUNT <= (int)MACHINE_COUNTERS_MAX && (int)MEM_COUNT <= (int)MACHINE_COUNTERS_MAX &&
                  (int)SYS_COUNT <= (int)MACHINE_COUNTERS_MAX,
              "a counter table is longer than an instance's value array");

LONGLONG FileTimeValue(FILETIME time) {
  return (LONGLONG)(((ULONGLONG)time.dwHighDateTime << 32) | time.dwLowDateTime);
}

// Allocates count zeroed instances for one object; 1, or 0 without memory.
int InstancesAllocate(MachineInstances* list, int count) {
  list->count = 0;
  list->instances = (MachineInstance*)calloc(count > 0 ? count : 1, sizeof(MachineInstance));
  if (!list->instances) return 0;
  list->count = count;
  return 1;
}

/* ---------------- Processor ---------------- */

int ReadProcessors(MachineInstances* list) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  int cpus = (int)info.dwNumberOfProcessors;
  if (cpus < 1) cpus = 1;
  SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION* times =
      (SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION*)calloc(cpus, sizeof *times);
  if (!times) return 0;
  ULONG length = 0;
  if (NtQuerySystemInformation(SystemProcessorPerformanceInformation, times,
                               (ULONG)(cpus * sizeof *times), &length) != 0) {
    length = 0;
  }
  if (!InstancesAllocate(list, cpus + 1)) {
    free(times);
    return 0;
  }
  MachineInstance* total = &list->instances[cpus];
  strcpy(total->name, "_Total");
  for (int i = 0; i < cpus; i++) {
    MachineInstance* cpu = &list->instances[i];
    snprintf(cpu->name, sizeof cpu->name, "%d", i);
    if ((ULONG)(i + 1) * sizeof *times > length) continue;
    LONGLONG idle = times[i].IdleTime.QuadPart;
    LONGLONG kernel = times[i].KernelTime.QuadPart;  // includes the idle time
    cpu->values[CPU_PROCESSOR] = idle;  // an inverse timer counts the idle time
    cpu->values[CPU_USER] = times[i].UserTime.QuadPart;
    cpu->values[CPU_PRIVILEGED] = kernel - idle;
    cpu->values[CPU_IDLE] = idle;
    for (int c = 0; c < CPU_COUNT; c++) total->values[c] += cpu->values[c];
  }
  free(times);
  return 1;
}

/* ---------------- Process and Thread ---------------- */

// "image_pid": the image name without ".exe", then the process id.
void ProcessInstanceName(char* name, const char* image, DWORD pid) {
  char base[MAX_PATH];
  snprintf(base, sizeof base, "%s", image);
  size_t length = strlen(base);
  if (length > 4 && _stricmp(base + length - 4, ".exe") == 0) base[length - 4] = 0;
  snprintf(name, MACHINE_NAME_MAX, "%.100s_%lu", base, (unsigned long)pid);
}

void ReadProcessDetails(MachineInstance* process, DWORD pid) {
  HANDLE hProcess = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!hProcess) return;
  PROCESS_MEMORY_COUNTERS_EX memory;
  memset(&memory, 0, sizeof memory);
  if (GetProcessMemoryInfo(hProcess, (PROCESS_MEMORY_COUNTERS*)&memory, sizeof memory)) {
    process->values[PROC_PAGE_FAULTS] = memory.PageFaultCount;
    process->values[PROC_WORKING_SET] = (LONGLONG)memory.WorkingSetSize;
    process->values[PROC_WORKING_SET_PEAK] = (LONGLONG)memory.PeakWorkingSetSize;
    process->values[PROC_PAGE_FILE] = (LONGLONG)memory.PagefileUsage;
    process->values[PROC_PAGE_FILE_PEAK] = (LONGLONG)memory.PeakPagefileUsage;
    process->values[PROC_PRIVATE] = (LONGLONG)memory.PrivateUsage;
  }
  IO_COUNTERS io;
  if (GetProcessIoCounters(hProcess, &io)) {
    process->values[PROC_IO_READ_OPS] = (LONGLONG)io.ReadOperationCount;
    process->values[PROC_IO_WRITE_OPS] = (LONGLONG)io.WriteOperationCount;
    process->values[PROC_IO_OTHER_OPS] = (LONGLONG)io.OtherOperationCount;
    process->values[PROC_IO_READ_BYTES] = (LONGLONG)io.ReadTransferCount;
    process->values[PROC_IO_WRITE_BYTES] = (LONGLONG)io.WriteTransferCount;
    process->values[PROC_IO_OTHER_BYTES] = (LONGLONG)io.OtherTransferCount;
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(hProcess, &handles)) process->values[PROC_HANDLES] = handles;
  CloseHandle(hProcess);
}

void ReadThreadDetails(MachineInstance* thread, DWORD tid) {
  HANDLE hThread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, tid);
  if (!hThread) return;
  FILETIME created, exited, kernel, user;
  if (GetThreadTimes(hThread, &created, &exited, &kernel, &user)) {
    thread->values[THR_USER] = FileTimeValue(user);
    thread->values[THR_PRIVILEGED] = FileTimeValue(kernel);
    thread->values[THR_PROCESSOR] = FileTimeValue(user) + FileTimeValue(kernel);
    thread->values[THR_ELAPSED] = FileTimeValue(created);
  }
  int priority = GetThreadPriority(hThread);
  if (priority != THREAD_PRIORITY_ERROR_RETURN) {
    thread->values[THR_PRIORITY_CURRENT] = thread->values[THR_PRIORITY_BASE] + priority;
  }
  CloseHandle(hThread);
}

// Counts the entries of a toolhelp snapshot.
void CountEntries(HANDLE hSnapshot, int* processes, int* threads) {
  PROCESSENTRY32 process;
  process.dwSize = sizeof process;
  *processes = 0;
  for (BOOL more = Process32First(hSnapshot, &process); more;
       more = Process32Next(hSnapshot, &process)) {
    ++*processes;
  }
  THREADENTRY32 thread;
  thread.dwSize = sizeof thread;
  *threads = 0;
  for (BOOL more = Thread32First(hSnapshot, &thread); more;
       more = Thread32Next(hSnapshot, &thread)) {
    ++*threads;
  }
}

// Processes and threads come from one toolhelp snapshot so that every
// thread's owner is among the processes. Threads whose owner is missing
// are left out; the thread list is then shorter than counted.
int ReadProcessesAndThreads(MachineInstances* processes, MachineInstances* threads) {
  HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
  if (hSnapshot == INVALID_HANDLE_VALUE) {
    return InstancesAllocate(processes, 0) && InstancesAllocate(threads, 0);
  }
  int processCount, threadCount;
  CountEntries(hSnapshot, &processCount, &threadCount);
  DWORD* pids = (DWORD*)calloc(processCount > 0 ? processCount : 1, sizeof(DWORD));
  if (!pids || !InstancesAllocate(processes, processCount) ||
      !InstancesAllocate(threads, threadCount)) {
    free(pids);
    CloseHandle(hSnapshot);
    return 0;
  }

  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  int p = 0;
  for (BOOL more = Process32First(hSnapshot, &entry); more && p < processCount;
       more = Process32Next(hSnapshot, &entry), p++) {
    MachineInstance* process = &processes->instances[p];
    pids[p] = entry.th32ProcessID;
    ProcessInstanceName(process->name, entry.szExeFile, entry.th32ProcessID);
    process->values[PROC_ID] = entry.th32ProcessID;
    process->values[PROC_PARENT] = entry.th32ParentProcessID;
    process->values[PROC_THREADS] = entry.cntThreads;
    process->values[PROC_PRIORITY] = entry.pcPriClassBase;
    ReadProcessDetails(process, entry.th32ProcessID);
  }
  processes->count = p;

  THREADENTRY32 threadEntry;
  threadEntry.dwSize = sizeof threadEntry;
  int t = 0;
  for (BOOL more = Thread32First(hSnapshot, &threadEntry); more && t < threadCount;
       more = Thread32Next(hSnapshot, &threadEntry)) {
    int owner = -1;
    for (int i = 0; i < processes->count && owner < 0; i++) {
      if (pids[i] == threadEntry.th32OwnerProcessID) owner = i;
    }
    if (owner < 0) continue;
    MachineInstance* process = &processes->instances[owner];
    MachineInstance* thread = &threads->instances[t++];
    snprintf(thread->name, sizeof thread->name, "%.100s/%lu", process->name,
             (unsigned long)threadEntry.th32ThreadID);
    thread->values[THR_ID] = threadEntry.th32ThreadID;
    thread->values[THR_PROCESS] = threadEntry.th32OwnerProcessID;
    thread->values[THR_PRIORITY_BASE] = threadEntry.tpBasePri;
    thread->values[THR_PRIORITY_CURRENT] = threadEntry.tpBasePri;
    ReadThreadDetails(thread, threadEntry.th32ThreadID);
    process->values[PROC_USER] += thread->values[THR_USER];
    process->values[PROC_PRIVILEGED] += thread->values[THR_PRIVILEGED];
    process->values[PROC_PROCESSOR] += thread->values[THR_PROCESSOR];
  }
  threads->count = t;
  free(pids);
  CloseHandle(hSnapshot);
  return 1;
}

/* ---------------- Memory and System ---------------- */

int ReadMemoryAndSystem(MachineInstances* memoryList, MachineInstances* systemList,
                        FILETIME now) {
  if (!InstancesAllocate(memoryList, 1) || !InstancesAllocate(systemList, 1)) return 0;
  LONGLONG* memory = memoryList->instances[0].values;
  LONGLONG* system = systemList->instances[0].values;
  MEMORYSTATUSEX status;
  memset(&status, 0, sizeof status);
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) memory[MEM_AVAILABLE] = (LONGLONG)status.ullAvailPhys;
  PERFORMANCE_INFORMATION performance;
  memset(&performance, 0, sizeof performance);
  if (GetPerformanceInfo(&performance, sizeof performance)) {
    LONGLONG page = (LONGLONG)performance.PageSize;
    memory[MEM_COMMITTED] = (LONGLONG)performance.CommitTotal * page;
    memory[MEM_COMMIT_LIMIT] = (LONGLONG)performance.CommitLimit * page;
    memory[MEM_CACHE] = (LONGLONG)performance.SystemCache * page;
    memory[MEM_POOL_PAGED] = (LONGLONG)performance.KernelPaged * page;
    memory[MEM_POOL_NONPAGED] = (LONGLONG)performance.KernelNonpaged * page;
    system[SYS_PROCESSES] = performance.ProcessCount;
    system[SYS_THREADS] = performance.ThreadCount;
  }
  // An elapsed-time counter holds its start: the boot time in 100 ns units.
  system[SYS_UP_TIME] = FileTimeValue(now) - (LONGLONG)GetTickCount64() * 10000;
  return 1;
}

}  // namespace

/* ---------------- The interface ---------------- */

// see machine.h
const MachineObject* MachineObjectAt(int index) {
  if (index < 0 || index >= MACHINE_OBJECT_COUNT) return NULL;
  return &kObjects[index];
}

// see machine.h
int MachineObjectFind(const char* name) {
  for (int i = 0; i < MACHINE_OBJECT_COUNT; i++) {
    if (_stricmp(kObjects[i].name, name) == 0) return i;
  }
  return -1;
}

// see machine.h
int MachineCounterFind(const MachineObject* object, const char* name) {
  for (int i = 0; i < object->counterCount; i++) {
    if (_stricmp(object->counters[i].name, name) == 0) return i;
  }
  return -1;
}

// see machine.h
int MachineSnapshotTake(MachineSnapshot* snapshot) {
  GetSystemTimeAsFileTime(&snapshot->time);
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  snapshot->ticks = ticks.QuadPart;
  if (!ReadProcessors(&snapshot->objects[OBJ_PROCESSOR]) ||
      !ReadProcessesAndThreads(&snapshot->objects[OBJ_PROCESS],
                               &snapshot->objects[OBJ_THREAD]) ||
      !ReadMemoryAndSystem(&snapshot->objects[OBJ_MEMORY], &snapshot->objects[OBJ_SYSTEM],
                           snapshot->time)) {
    MachineSnapshotFree(snapshot);
    return 0;
  }
  return 1;
}

// see machine.h
void MachineSnapshotFree(MachineSnapshot* snapshot) {
  for (int i = 0; i < MACHINE_OBJECT_COUNT; i++) {
    free(snapshot->objects[i].instances);
    snapshot->objects[i].instances = NULL;
    snapshot->objects[i].count = 0;
  }
}

// see machine.h
int MachineInstanceFind(const MachineInstances* list, const char* name, int hint) {
  if (hint >= 0 && hint < list->count && strcmp(list->instances[hint].name, name) == 0) {
    return hint;
  }
  for (int i = 0; i < list->count; i++) {
    if (strcmp(list->instances[i].name, name) == 0) return i;
  }
  return -1;
}
