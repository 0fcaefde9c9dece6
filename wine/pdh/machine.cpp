// The object table and the snapshot readers, one reader per object. Each
// reader uses only calls that Wine implements with live data:
//   Processor:        NtQuerySystemInformation(SystemProcessorPerformanceInformation)
//   Process, Thread:  NtQuerySystemInformation(SystemProcessInformation), one
//                     call for every process and thread of the machine
//   Memory:           GlobalMemoryStatusEx, GetPerformanceInfo
//   System:           GetPerformanceInfo, GetTickCount64
// The process list is read in one call rather than through a toolhelp
// snapshot and a handle per process and thread: on Wine each of those is a
// round trip to the wine server, and GetProcessTimes there reports the
// calling process's own times for any process handle.
#include "wine/pdh/machine.h"

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <winternl.h>

#include "wine/pdh/instance_case.h"

// ---- The object table

namespace {

// Reads the whole machine into a snapshot of five objects and finds instances in it by name and
// occurrence. MachineSnapshotTake stamps the time, runs the readers, and then has IndexInstances
// number equal names and build the hash that MachineInstanceFind searches. Values are stored by
// the enum members below, whose order matches the rows of the counter tables. The snapshot owns
// the instance and slot arrays until MachineSnapshotFree. The one setting kept between snapshots
// is the number of synthetic threads.
enum ProcessorCounter { CPU_PROCESSOR, CPU_USER, CPU_PRIVILEGED, CPU_IDLE, CPU_COUNT };
// A row's position is also the index of its value in an instance, so a row and its enum member
// must move together. A forgotten row would still compile and be left zero-filled at the end of
// the table.
const MachineCounter kProcessorCounters[CPU_COUNT] = {
    {"% Processor Time", PERF_100NSEC_TIMER_INV},
    {"% User Time", PERF_100NSEC_TIMER},
    {"% Privileged Time", PERF_100NSEC_TIMER},
    {"% Idle Time", PERF_100NSEC_TIMER},
};

enum ProcessCounter {
  PROC_PROCESSOR, PROC_USER, PROC_PRIVILEGED, PROC_ELAPSED, PROC_ID, PROC_PARENT, PROC_THREADS,
  PROC_PRIORITY, PROC_HANDLES, PROC_VIRTUAL, PROC_VIRTUAL_PEAK, PROC_WORKING_SET,
  PROC_WORKING_SET_PEAK, PROC_PAGE_FAULTS, PROC_PAGE_FILE, PROC_PAGE_FILE_PEAK, PROC_PRIVATE,
  PROC_IO_READ_OPS, PROC_IO_WRITE_OPS, PROC_IO_OTHER_OPS, PROC_IO_READ_BYTES,
  PROC_IO_WRITE_BYTES, PROC_IO_OTHER_BYTES, PROC_COUNT
};
// The timers and the "/sec" rows hold running totals, not rates; a rate comes from the difference
// between two collections.
const MachineCounter kProcessCounters[PROC_COUNT] = {
    {"% Processor Time", PERF_100NSEC_TIMER},
    {"% User Time", PERF_100NSEC_TIMER},
    {"% Privileged Time", PERF_100NSEC_TIMER},
    {"Elapsed Time", PERF_ELAPSED_TIME},
    {"ID Process", PERF_COUNTER_RAWCOUNT},
    {"Creating Process ID", PERF_COUNTER_RAWCOUNT},
    {"Thread Count", PERF_COUNTER_RAWCOUNT},
    {"Priority Base", PERF_COUNTER_RAWCOUNT},
    {"Handle Count", PERF_COUNTER_RAWCOUNT},
    {"Virtual Bytes", PERF_COUNTER_LARGE_RAWCOUNT},
    {"Virtual Bytes Peak", PERF_COUNTER_LARGE_RAWCOUNT},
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
  THR_PRIORITY_BASE, THR_PRIORITY_CURRENT, THR_STATE, THR_WAIT_REASON, THR_COUNT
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
    {"Thread State", PERF_COUNTER_RAWCOUNT},
    {"Thread Wait Reason", PERF_COUNTER_RAWCOUNT},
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
// The order must follow ObjectIndex: the readers fill a snapshot through OBJ_ members, while
// MachineObjectFind returns positions in this table. The second field is 0 for Memory and System,
// which still keep one unnamed instance each to hold their values.
const MachineObject kObjects[MACHINE_OBJECT_COUNT] = {
    {"Processor", 1, CPU_COUNT, kProcessorCounters},
    {"Process", 1, PROC_COUNT, kProcessCounters},
    {"Thread", 1, THR_COUNT, kThreadCounters},
    {"Memory", 0, MEM_COUNT, kMemoryCounters},
    {"System", 0, SYS_COUNT, kSystemCounters},
};

// The readers store through enum indexes without a bounds check, so this is what catches a table
// that has outgrown the array.
static_assert((int)CPU_COUNT <= (int)MACHINE_COUNTERS_MAX && (int)PROC_COUNT <= (int)MACHINE_COUNTERS_MAX &&
                  (int)THR_COUNT <= (int)MACHINE_COUNTERS_MAX && (int)MEM_COUNT <= (int)MACHINE_COUNTERS_MAX &&
                  (int)SYS_COUNT <= (int)MACHINE_COUNTERS_MAX,
              "a counter table is longer than an instance's value array");

LONGLONG FileTimeValue(FILETIME time) {
  // The high half is widened before the shift, which would otherwise lose it: high 1 and low 0
  // give 4294967296.
  return (LONGLONG)(((ULONGLONG)time.dwHighDateTime << 32) | time.dwLowDateTime);
}

// Allocates count zeroed instances for one object; 1, or 0 without memory.
int InstancesAllocate(MachineInstances* list, int count) {
  list->count = 0;
  // At least one element is requested, because calloc may return null for a size of 0 and that
  // would look like a lack of memory. Zeroing also means that a counter no reader could fill reads
  // 0 and an unnamed instance has the name "".
  list->instances = (MachineInstance*)calloc(count > 0 ? count : 1, sizeof(MachineInstance));
  if (!list->instances) return 0;
  list->count = count;
  return 1;
}

// ---- Processor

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
    // A failed call does not fail the snapshot: with length 0 every processor is still listed, but
    // its values stay 0.
    length = 0;
  }
  // One instance more than there are processors, for "_Total", which comes last.
  if (!InstancesAllocate(list, cpus + 1)) {
    free(times);
    return 0;
  }
  MachineInstance* total = &list->instances[cpus];
  strcpy(total->name, "_Total");
  for (int i = 0; i < cpus; i++) {
    MachineInstance* cpu = &list->instances[i];
    snprintf(cpu->name, sizeof cpu->name, "%d", i);
    // Only records that the system filled completely are used. If length covers two records, i = 2
    // would need three and keeps its zeros.
    if ((ULONG)(i + 1) * sizeof *times > length) continue;
    LONGLONG idle = times[i].IdleTime.QuadPart;
    LONGLONG kernel = times[i].KernelTime.QuadPart;  // includes the idle time
    cpu->values[CPU_PROCESSOR] = idle;  // an inverse timer counts the idle time
    cpu->values[CPU_USER] = times[i].UserTime.QuadPart;
    // Taking the idle time out leaves the real kernel work: kernel 900 with idle 700 gives 200.
    cpu->values[CPU_PRIVILEGED] = kernel - idle;
    cpu->values[CPU_IDLE] = idle;
    // "_Total" holds plain sums over the processors, not averages; a processor skipped above adds
    // nothing.
    for (int c = 0; c < CPU_COUNT; c++) total->values[c] += cpu->values[c];
  }
  free(times);
  return 1;
}

// ---- Process and Thread

// The image name without ".exe". The idle process has no image name and
// is called "Idle".
void ProcessInstanceName(char* name, const UNICODE_STRING* image) {
  char base[MAX_PATH] = "Idle";
  if (image->Buffer && image->Length) {
    // The image length is in bytes, so it is halved to count characters, and no terminator is
    // relied on. One byte of base is held back for the terminator set below.
    int length = WideCharToMultiByte(CP_ACP, 0, image->Buffer, image->Length / sizeof(WCHAR),
                                     base, sizeof base - 1, nullptr, nullptr);
    base[length > 0 ? length : 0] = 0;
    // The suffix is cut in any case, so "svchost.EXE" becomes "svchost". A name that is only
    // ".exe" is kept, since cutting it would leave nothing.
    if (length > 4 && _stricmp(base + length - 4, ".exe") == 0) base[length - 4] = 0;
  }
  // The limit of 100 characters is the one that thread names apply to their process part.
  snprintf(name, MACHINE_NAME_MAX, "%.100s", base);
}

unsigned OccurrenceHash(const char* name, int occurrence) {
  // Mixing in the occurrence spreads instances of one name over the table; by name alone, hundreds
  // of them would probe through one long run. IndexInstances and MachineInstanceFind must both use
  // this function, or lookups would start at the wrong slot.
  return InstanceCaseHash(name) ^ ((unsigned)occurrence * 2654435761u);
}

// Numbers each instance among the earlier ones of its name and makes the
// list's hash of (name, occurrence), in time linear in the count: a
// second table of the same size, by name alone, keeps the last instance
// of each name.
int IndexInstances(MachineInstances* list) {
  // A power of two lets a mask replace the modulo, and a size of at least twice the count plus two
  // keeps empty slots, on which every probe loop relies to end. For 100 instances the bound is 202
  // and the table gets 256.
  int slotCount = 16;
  while (slotCount < 2 * list->count + 2) slotCount *= 2;
  int* slots = (int*)calloc(slotCount, sizeof(int));
  int* lastOfName = (int*)calloc(slotCount, sizeof(int));
  if (!slots || !lastOfName) {
    free(slots);
    free(lastOfName);
    return 0;
  }
  unsigned mask = (unsigned)slotCount - 1;
  // Going through the list in order makes the occurrence follow list order, which is what "#n" in
  // a path refers to.
  for (int i = 0; i < list->count; i++) {
    MachineInstance* instance = &list->instances[i];
    unsigned at = InstanceCaseHash(instance->name) & mask;
    // Slots hold the instance index plus 1, so that 0 can mean empty. The loop stops at the slot
    // of this name or at the first empty one.
    while (lastOfName[at] &&
           !InstanceCaseEqual(list->instances[lastOfName[at] - 1].name, instance->name)) {
      at = (at + 1) & mask;
    }
    // Three instances named "svchost", "SVCHOST" and "svchost" get 0, 1 and 2.
    instance->occurrence = lastOfName[at] ? list->instances[lastOfName[at] - 1].occurrence + 1 : 0;
    // This instance becomes the last of its name, so the next one continues from its number
    // without a search through earlier ones.
    lastOfName[at] = i + 1;
    at = OccurrenceHash(instance->name, instance->occurrence) & mask;
    while (slots[at]) at = (at + 1) & mask;
    // No comparison is needed when inserting, because each pair of name and occurrence arises
    // once.
    slots[at] = i + 1;
  }
  free(lastOfName);
  // The list now owns slots, and MachineSnapshotFree releases it.
  list->slots = slots;
  list->slotCount = slotCount;
  return 1;
}

// ReadProcessesAndThreads uses this several times to size and divide the thread list, so it must
// not change during a reading.
int gSyntheticThreads;

// The synthetic threads of MachineSyntheticThreads, after the real ones.
void ReadSyntheticThreads(MachineInstance* threads, int count, LONGLONG ticks) {
  for (int i = 0; i < count; i++) {
    MachineInstance* thread = &threads[i];
    // Every second hundred is in upper case, so names repeat with different case: threads 50, 150
    // and 250 are "synthetic/50", "SYNTHETIC/50" and "synthetic/50", which IndexInstances numbers
    // as one name.
    snprintf(thread->name, sizeof thread->name, (i / 100) % 2 ? "SYNTHETIC/%d" : "synthetic/%d",
             i % 100);
    LONGLONG* v = thread->values;
    // Times derive from the tick count, so they advance between snapshots, and adding i sets the
    // threads apart.
    v[THR_USER] = (ticks >> 3) + i;
    v[THR_PRIVILEGED] = (ticks >> 5) + 3 * i;
    v[THR_PROCESSOR] = v[THR_USER] + v[THR_PRIVILEGED];
    v[THR_ELAPSED] = ticks - i;
    v[THR_ID] = 0x40000 + i;
    // Each hundred threads share a process id, so thread 250 gets 0x20002. No matching entry is
    // added to the Process object.
    v[THR_PROCESS] = 0x20000 + i / 100;
    v[THR_PRIORITY_BASE] = 8;
    v[THR_PRIORITY_CURRENT] = 8 + (ticks >> 10) % 3;
    v[THR_STATE] = 5;
    v[THR_WAIT_REASON] = (ticks >> 12) % 7;
  }
}

// The system's process list, in a buffer that grows until it fits; nullptr
// without memory or when the call fails otherwise.
SYSTEM_PROCESS_INFORMATION* ProcessListRead(void) {
  const NTSTATUS kLengthMismatch = (NTSTATUS)0xC0000004;
  ULONG size = 64 * 1024;
  for (;;) {
    void* buffer = malloc(size);
    if (!buffer) return nullptr;
    ULONG needed = 0;
    NTSTATUS status = NtQuerySystemInformation(SystemProcessInformation, buffer, size, &needed);
    if (status == 0) return (SYSTEM_PROCESS_INFORMATION*)buffer;
    free(buffer);
    // Gives up on any other error, and also when a buffer of 64 MB or more was still too small.
    if (status != kLengthMismatch || size >= 64 * 1024 * 1024) return nullptr;
    // Processes may start between two calls, so 16 KB is added to the reported need: 200000
    // becomes 216384. If the reported need is no larger than the buffer, the size doubles, so that
    // each round makes progress.
    size = needed > size ? needed + 16 * 1024 : size * 2;
  }
}

const SYSTEM_PROCESS_INFORMATION* ProcessListNext(const SYSTEM_PROCESS_INFORMATION* entry) {
  // The offset counts bytes from the start of this entry, and 0 marks the last one.
  if (!entry->NextEntryOffset) return nullptr;
  return (const SYSTEM_PROCESS_INFORMATION*)((const char*)entry + entry->NextEntryOffset);
}

void ReadProcess(MachineInstance* process, const SYSTEM_PROCESS_INFORMATION* entry) {
  LONGLONG* v = process->values;
  v[PROC_USER] = entry->UserTime.QuadPart;
  v[PROC_PRIVILEGED] = entry->KernelTime.QuadPart;
  v[PROC_PROCESSOR] = entry->UserTime.QuadPart + entry->KernelTime.QuadPart;
  // An elapsed-time counter stores the moment of the start, not a duration.
  v[PROC_ELAPSED] = entry->CreateTime.QuadPart;
  // The id arrives in a handle type; going through the unsigned pointer type keeps it from being
  // sign-extended.
  v[PROC_ID] = (LONGLONG)(UINT_PTR)entry->UniqueProcessId;
  v[PROC_PARENT] = (LONGLONG)(UINT_PTR)entry->InheritedFromUniqueProcessId;
  v[PROC_THREADS] = entry->NumberOfThreads;
  v[PROC_PRIORITY] = entry->BasePriority;
  v[PROC_HANDLES] = entry->HandleCount;
  const VM_COUNTERS* memory = &entry->VirtualMemoryCounters;
  v[PROC_VIRTUAL] = (LONGLONG)memory->VirtualSize;
  v[PROC_VIRTUAL_PEAK] = (LONGLONG)memory->PeakVirtualSize;
  v[PROC_PAGE_FAULTS] = memory->PageFaultCount;
  v[PROC_WORKING_SET] = (LONGLONG)memory->WorkingSetSize;
  v[PROC_WORKING_SET_PEAK] = (LONGLONG)memory->PeakWorkingSetSize;
  v[PROC_PAGE_FILE] = (LONGLONG)memory->PagefileUsage;
  v[PROC_PAGE_FILE_PEAK] = (LONGLONG)memory->PeakPagefileUsage;
  v[PROC_PRIVATE] = (LONGLONG)entry->PrivatePageCount;
  const IO_COUNTERS* io = &entry->IoCounters;
  v[PROC_IO_READ_OPS] = (LONGLONG)io->ReadOperationCount;
  v[PROC_IO_WRITE_OPS] = (LONGLONG)io->WriteOperationCount;
  v[PROC_IO_OTHER_OPS] = (LONGLONG)io->OtherOperationCount;
  v[PROC_IO_READ_BYTES] = (LONGLONG)io->ReadTransferCount;
  v[PROC_IO_WRITE_BYTES] = (LONGLONG)io->WriteTransferCount;
  v[PROC_IO_OTHER_BYTES] = (LONGLONG)io->OtherTransferCount;
}

// The thread records follow their process's record. Their first three
// fields are the kernel, user and creation times.
void ReadThread(MachineInstance* thread, const SYSTEM_THREAD_INFORMATION* entry) {
  LONGLONG* v = thread->values;
  // The record has kernel time before user time, the reverse of the order in the counter table.
  v[THR_PRIVILEGED] = entry->Reserved1[0].QuadPart;
  v[THR_USER] = entry->Reserved1[1].QuadPart;
  v[THR_PROCESSOR] = entry->Reserved1[0].QuadPart + entry->Reserved1[1].QuadPart;
  v[THR_ELAPSED] = entry->Reserved1[2].QuadPart;
  v[THR_ID] = (LONGLONG)(UINT_PTR)entry->ClientId.UniqueThread;
  v[THR_PROCESS] = (LONGLONG)(UINT_PTR)entry->ClientId.UniqueProcess;
  v[THR_PRIORITY_BASE] = entry->BasePriority;
  v[THR_PRIORITY_CURRENT] = entry->Priority;
  v[THR_STATE] = entry->ThreadState;
  v[THR_WAIT_REASON] = entry->WaitReason;
}

// Processes and threads come from one reading of the system's process
// list, so that every thread's owner is among the processes.
int ReadProcessesAndThreads(MachineInstances* processes, MachineInstances* threads) {
  SYSTEM_PROCESS_INFORMATION* list = ProcessListRead();
  // When the process list cannot be read, both objects are left empty, without synthetic threads,
  // and the snapshot goes on. Only a failed allocation here returns 0.
  if (!list) return InstancesAllocate(processes, 0) && InstancesAllocate(threads, 0);
  int processCount = 0, threadCount = 0;
  // The first pass only counts, so that each list is allocated once. The second walks the same
  // buffer and therefore finds exactly as many entries.
  for (const SYSTEM_PROCESS_INFORMATION* e = list; e; e = ProcessListNext(e)) {
    processCount++;
    threadCount += (int)e->NumberOfThreads;
  }
  threadCount += gSyntheticThreads;
  // If the second allocation fails, the first list is not freed here; MachineSnapshotTake does
  // that through MachineSnapshotFree.
  if (!InstancesAllocate(processes, processCount) || !InstancesAllocate(threads, threadCount)) {
    free(list);
    return 0;
  }
  // Real threads fill the places from 0 to real - 1, and the synthetic ones follow them.
  int real = threadCount - gSyntheticThreads;
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  ReadSyntheticThreads(&threads->instances[real], gSyntheticThreads, ticks.QuadPart);
  int p = 0, t = 0;
  for (const SYSTEM_PROCESS_INFORMATION* e = list; e; e = ProcessListNext(e), p++) {
    MachineInstance* process = &processes->instances[p];
    ProcessInstanceName(process->name, &e->ImageName);
    ReadProcess(process, e);
    // The thread records begin right behind the fixed part of the process record.
    const SYSTEM_THREAD_INFORMATION* entry = (const SYSTEM_THREAD_INFORMATION*)(e + 1);
    for (ULONG i = 0; i < e->NumberOfThreads; i++, t++) {
      MachineInstance* thread = &threads->instances[t];
      // The number is the thread's place within its process, not its id. Two processes named
      // "svchost" both have a "svchost/0", which IndexInstances tells apart by occurrence; t runs
      // on across processes.
      snprintf(thread->name, sizeof thread->name, "%.100s/%lu", process->name, (unsigned long)i);
      ReadThread(thread, &entry[i]);
    }
  }
  free(list);
  return 1;
}

// ---- Memory and System

int ReadMemoryAndSystem(MachineInstances* memoryList, MachineInstances* systemList,
                        FILETIME now) {
  if (!InstancesAllocate(memoryList, 1) || !InstancesAllocate(systemList, 1)) return 0;
  LONGLONG* memory = memoryList->instances[0].values;
  LONGLONG* system = systemList->instances[0].values;
  MEMORYSTATUSEX status;
  memset(&status, 0, sizeof status);
  // The call requires the structure's size to be set beforehand. If it fails, the counter stays 0.
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) memory[MEM_AVAILABLE] = (LONGLONG)status.ullAvailPhys;
  PERFORMANCE_INFORMATION performance;
  memset(&performance, 0, sizeof performance);
  if (GetPerformanceInfo(&performance, sizeof performance)) {
    // The system reports these amounts in pages: 1000 pages of 4096 bytes become 4096000. The
    // 64-bit page size keeps the products from overflowing where SIZE_T has 32 bits.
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

// ---- The interface

/* see machine.h */
const MachineObject* MachineObjectAt(int index) {
  if (index < 0 || index >= MACHINE_OBJECT_COUNT) return nullptr;
  return &kObjects[index];
}

/* see machine.h */
int MachineObjectFind(const char* name) {
  for (int i = 0; i < MACHINE_OBJECT_COUNT; i++) {
    // Object names match in any case, as counter names do in MachineCounterFind.
    if (_stricmp(kObjects[i].name, name) == 0) return i;
  }
  return -1;
}

/* see machine.h */
int MachineCounterFind(const MachineObject* object, const char* name) {
  for (int i = 0; i < object->counterCount; i++) {
    // The index returned is both the row in the counter table and the place of the counter's value
    // in an instance.
    if (_stricmp(object->counters[i].name, name) == 0) return i;
  }
  return -1;
}

/* see machine.h */
int MachineSnapshotTake(MachineSnapshot* snapshot) {
  // The snapshot must come in zeroed or freed: after a failure MachineSnapshotFree releases the
  // pointers of all objects, including those not yet read, and a filled one would lose its arrays.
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
  for (int i = 0; i < MACHINE_OBJECT_COUNT; i++) {
    // Indexing waits until the readers are done, because it needs the final names and their order.
    if (!IndexInstances(&snapshot->objects[i])) {
      MachineSnapshotFree(snapshot);
      return 0;
    }
  }
  return 1;
}

/* see machine.h */
void MachineSnapshotFree(MachineSnapshot* snapshot) {
  for (int i = 0; i < MACHINE_OBJECT_COUNT; i++) {
    free(snapshot->objects[i].instances);
    // Clearing pointers and counts makes a second free harmless and lets the structure be used for
    // another snapshot.
    snapshot->objects[i].instances = nullptr;
    snapshot->objects[i].count = 0;
    free(snapshot->objects[i].slots);
    snapshot->objects[i].slots = nullptr;
    snapshot->objects[i].slotCount = 0;
  }
}

/* see machine.h */
void MachineSyntheticThreads(int count) { gSyntheticThreads = count > 0 ? count : 0; }

/* see machine.h */
int MachineInstanceFind(const MachineInstances* list, const char* name, int occurrence, int hint) {
  // The hint is a guess at the position, such as the one found in an earlier snapshot. Positions
  // shift as processes come and go, so it is used only if name and occurrence both still match; -1
  // means no hint.
  if (hint >= 0 && hint < list->count && list->instances[hint].occurrence == occurrence &&
      InstanceCaseEqual(list->instances[hint].name, name)) {
    return hint;
  }
  if (!list->slots) return -1;
  unsigned mask = (unsigned)list->slotCount - 1;
  for (unsigned at = OccurrenceHash(name, occurrence) & mask; list->slots[at];
       at = (at + 1) & mask) {
    const MachineInstance* instance = &list->instances[list->slots[at] - 1];
    // Different pairs can land in neighbouring slots, so both parts are compared. Reaching an
    // empty slot proves that the pair is absent.
    if (instance->occurrence == occurrence && InstanceCaseEqual(instance->name, name)) {
      return list->slots[at] - 1;
    }
  }
  return -1;
}
