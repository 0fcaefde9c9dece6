// The PDH calls over machine.h's snapshots. The file runs: handles, the
// enumeration cache, the name lists, paths, queries and counters.
#include <pdh.h>
#include <pdhmsg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wine/pdh/havlo_pdh.h"
#include "wine/pdh/machine.h"

namespace {

// One lock for all state of the layer; created when the DLL is loaded.
CRITICAL_SECTION gLock;

/* ---------------- Handles ---------------- */

// A handle is a slot number (low 20 bits, plus 1) and the slot's
// generation (high 12 bits, never 0), so that a closed handle and a made-up
// value are told apart from live ones without touching memory.
enum HandleKind { KIND_FREE, KIND_QUERY, KIND_COUNTER };
const unsigned kSlotBits = 20;
const unsigned kSlotMask = (1u << kSlotBits) - 1;

struct Slot {
  void* object;
  int kind;
  unsigned generation;
};
Slot* gSlots;
unsigned gSlotCount;
unsigned gSlotFreeHint;

HANDLE HandleCreate(void* object, int kind) {
  unsigned index = gSlotFreeHint;
  while (index < gSlotCount && gSlots[index].kind != KIND_FREE) index++;
  if (index == gSlotCount) {
    if (gSlotCount == kSlotMask) return NULL;
    unsigned grown = gSlotCount ? gSlotCount * 2 : 256;
    if (grown > kSlotMask) grown = kSlotMask;
    Slot* slots = (Slot*)realloc(gSlots, grown * sizeof(Slot));
    if (!slots) return NULL;
    memset(slots + gSlotCount, 0, (grown - gSlotCount) * sizeof(Slot));
    gSlots = slots;
    gSlotCount = grown;
  }
  Slot* slot = &gSlots[index];
  slot->generation = (slot->generation + 1) & 0xFFF;
  if (slot->generation == 0) slot->generation = 1;
  slot->object = object;
  slot->kind = kind;
  gSlotFreeHint = index + 1;
  return (HANDLE)(UINT_PTR)((slot->generation << kSlotBits) | (index + 1));
}

void* HandleObject(HANDLE handle, int kind) {
  UINT_PTR value = (UINT_PTR)handle;
  unsigned index = (unsigned)(value & kSlotMask);
  if (index == 0 || index > gSlotCount) return NULL;
  Slot* slot = &gSlots[index - 1];
  if (slot->kind != kind || slot->generation != (unsigned)(value >> kSlotBits)) return NULL;
  return slot->object;
}

void HandleRelease(HANDLE handle) {
  unsigned index = (unsigned)((UINT_PTR)handle & kSlotMask) - 1;
  gSlots[index].kind = KIND_FREE;
  gSlots[index].object = NULL;
  if (index < gSlotFreeHint) gSlotFreeHint = index;
}

/* ---------------- The enumeration cache ---------------- */

MachineSnapshot gNames;
int gNamesValid;

void ScriptFromRegistry(void);

PDH_STATUS NamesRefresh(void) {
  ScriptFromRegistry();
  MachineSnapshotFree(&gNames);
  gNamesValid = MachineSnapshotTake(&gNames);
  return gNamesValid ? ERROR_SUCCESS : PDH_MEMORY_ALLOCATION_FAILURE;
}

PDH_STATUS NamesEnsure(void) {
  ScriptFromRegistry();
  return gNamesValid ? ERROR_SUCCESS : NamesRefresh();
}

/* ---------------- Arguments and name lists ---------------- */

// Live data only, and only this machine: NULL, "", ".", "\\." or its name.
PDH_STATUS CheckMachine(const char* machine) {
  if (!machine || !*machine) return ERROR_SUCCESS;
  while (*machine == '\\') machine++;
  if (strcmp(machine, ".") == 0) return ERROR_SUCCESS;
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = sizeof name;
  if (GetComputerNameA(name, &length) && _stricmp(name, machine) == 0) return ERROR_SUCCESS;
  return PDH_CSTATUS_NO_MACHINE;
}

// A list of names under construction: appended as long as it fits, the
// need counted either way.
struct NameList {
  char* buffer;  // NULL: size only
  DWORD capacity;
  DWORD need;
};

void NameListAdd(NameList* list, const char* name) {
  DWORD length = (DWORD)strlen(name) + 1;
  if (list->buffer && list->need + length <= list->capacity) {
    memcpy(list->buffer + list->need, name, length);
  }
  list->need += length;
}

// Ends the list with its empty name; 1 if it all fit. A list without names
// is two characters, as PDH reports the empty list of an object whose
// instances have all gone.
int NameListEnd(NameList* list) {
  if (list->need == 0) NameListAdd(list, "");
  if (list->buffer && list->need + 1 <= list->capacity) list->buffer[list->need] = 0;
  list->need += 1;
  return list->buffer != NULL && list->need <= list->capacity;
}

/* ---------------- Scripted item listings ---------------- */

// What a test asked PdhEnumObjectItemsA to do for each object, how many
// more of its filling calls find a list grown since the sizing call, and
// what PdhEnumObjectsA and PdhOpenQueryA do.
DWORD gItemsMode[MACHINE_OBJECT_COUNT];
PDH_STATUS gItemsFailure[MACHINE_OBJECT_COUNT];
LONG gItemsGrowth[MACHINE_OBJECT_COUNT];
DWORD gObjectsMode;
LONG gOpenFailures;
PDH_STATUS gOpenFailure;

// The switches of the registry key HAVLO_PDH_SCRIPT_KEY, read once, at the
// first call of the process that takes the lock. Call with the lock held.
void ScriptFromRegistry(void) {
  static int read;
  if (read) return;
  read = 1;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, HAVLO_PDH_SCRIPT_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  const char* names[] = {"ItemsFailure", "ObjectsStub", "ListGrowth", "OpenFailures",
                         "SyntheticThreads"};
  DWORD values[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5; i++) {
    DWORD size = sizeof values[i], type = 0;
    if (RegQueryValueExA(key, names[i], NULL, &type, (BYTE*)&values[i], &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
      values[i] = 0;
    }
  }
  RegCloseKey(key);
  for (int i = 0; i < MACHINE_OBJECT_COUNT; i++) {
    if (values[0]) {
      gItemsMode[i] = HAVLO_PDH_ITEMS_FAIL;
      gItemsFailure[i] = (PDH_STATUS)values[0];
    }
    gItemsGrowth[i] = (LONG)values[2];
  }
  if (values[1]) gObjectsMode = HAVLO_PDH_OBJECTS_STUB;
  gOpenFailures = (LONG)values[3];
  gOpenFailure = PDH_MEMORY_ALLOCATION_FAILURE;
  MachineSyntheticThreads((int)values[4]);
}

// Live counters in all queries of the process.
DWORD gCounterCount;

/* ---------------- Queries and counters ---------------- */

struct Counter;

struct Query {
  HANDLE hSelf;
  DWORD_PTR userData;
  Counter** counters;
  int count;
  int capacity;
};

struct Counter {
  HANDLE hSelf;
  Query* query;
  int object;
  int counter;
  int instanceHint;
  int position;  // in query->counters
  char instance[MACHINE_NAME_MAX];
  int occurrence;  // the n of "#n": the n+1-th instance of that name
  DWORD_PTR userData;
  PDH_RAW_COUNTER raw;
};

// The pieces of a counter path, each copied out with its terminator.
struct ParsedPath {
  char machine[MAX_PATH];
  char object[PDH_MAX_COUNTER_NAME];
  char instance[PDH_MAX_INSTANCE_NAME];
  char counter[PDH_MAX_COUNTER_NAME];
  int hasInstance;
  int occurrence;  // the instance index, 0 without one
};

// Cuts a trailing "#n" (decimal digits only) off an instance name and
// returns n, or 0 when there is none. An index beyond any instance count
// is kept as a large value that matches no instance.
int SplitInstanceIndex(char* instance) {
  char* mark = strrchr(instance, '#');
  if (!mark || mark == instance || mark[1] == 0) return 0;
  long long index = 0;
  for (const char* digit = mark + 1; *digit; digit++) {
    if (*digit < '0' || *digit > '9') return 0;
    if (index < 0x7FFFFFFF) index = index * 10 + (*digit - '0');
  }
  *mark = 0;
  return index < 0x7FFFFFFF ? (int)index : 0x7FFFFFFF;
}

int CopyPiece(char* target, size_t size, const char* start, const char* end) {
  size_t length = (size_t)(end - start);
  if (length == 0 || length >= size) return 0;
  memcpy(target, start, length);
  target[length] = 0;
  return 1;
}

// "[\\machine]\object[(instance)]\counter". The instance runs to the last
// ")\" so that instance names may hold parentheses.
int ParsePath(const char* path, ParsedPath* parsed) {
  parsed->machine[0] = 0;
  parsed->hasInstance = 0;
  parsed->occurrence = 0;
  const char* p = path;
  if (p[0] == '\\' && p[1] == '\\') {
    const char* end = strchr(p + 2, '\\');
    if (!end || !CopyPiece(parsed->machine, sizeof parsed->machine, p + 2, end)) return 0;
    p = end;
  }
  if (*p != '\\') return 0;
  p++;
  const char* objectEnd = p;
  while (*objectEnd && *objectEnd != '(' && *objectEnd != '\\') objectEnd++;
  if (!CopyPiece(parsed->object, sizeof parsed->object, p, objectEnd)) return 0;
  const char* counterStart;
  if (*objectEnd == '(') {
    const char* close = NULL;
    for (const char* q = objectEnd; (q = strstr(q, ")\\")) != NULL; q++) close = q;
    if (!close || !CopyPiece(parsed->instance, sizeof parsed->instance, objectEnd + 1, close)) {
      return 0;
    }
    parsed->hasInstance = 1;
    parsed->occurrence = SplitInstanceIndex(parsed->instance);
    counterStart = close + 2;
  } else if (*objectEnd == '\\') {
    counterStart = objectEnd + 1;
  } else {
    return 0;
  }
  return CopyPiece(parsed->counter, sizeof parsed->counter, counterStart,
                   counterStart + strlen(counterStart));
}

// The counter's value in a snapshot. The second value is the time base
// that goes with the type: the snapshot's time for 100 ns timers and
// elapsed times, its performance-counter ticks for rates.
void CounterRead(Counter* counter, const MachineSnapshot* snapshot) {
  PDH_RAW_COUNTER* raw = &counter->raw;
  memset(raw, 0, sizeof *raw);
  raw->TimeStamp = snapshot->time;
  const MachineInstances* list = &snapshot->objects[counter->object];
  int index =
      MachineInstanceFind(list, counter->instance, counter->occurrence, counter->instanceHint);
  if (index < 0) {
    raw->CStatus = PDH_CSTATUS_NO_INSTANCE;
    return;
  }
  counter->instanceHint = index;
  DWORD type = MachineObjectAt(counter->object)->counters[counter->counter].type;
  raw->CStatus = PDH_CSTATUS_NEW_DATA;
  raw->FirstValue = list->instances[index].values[counter->counter];
  if ((type & PERF_TIMER_100NS) == PERF_TIMER_100NS || (type & PERF_OBJECT_TIMER)) {
    raw->SecondValue = (LONGLONG)(((ULONGLONG)snapshot->time.dwHighDateTime << 32) |
                                  snapshot->time.dwLowDateTime);
  } else if ((type & PERF_TYPE_COUNTER) == PERF_TYPE_COUNTER) {
    raw->SecondValue = snapshot->ticks;
  }
  raw->MultiCount = 1;
}

void CounterDestroy(Counter* counter) {
  Query* query = counter->query;
  Counter* last = query->counters[--query->count];
  query->counters[counter->position] = last;
  last->position = counter->position;
  HandleRelease(counter->hSelf);
  free(counter);
  gCounterCount--;
}

PDH_STATUS AddCounter(Query* query, const char* path, DWORD_PTR userData,
                      PDH_HCOUNTER* phCounter) {
  ParsedPath* parsed = (ParsedPath*)malloc(sizeof(ParsedPath));
  if (!parsed) return PDH_MEMORY_ALLOCATION_FAILURE;
  PDH_STATUS status = ERROR_SUCCESS;
  int object = -1, counterIndex = -1;
  if (!ParsePath(path, parsed)) status = PDH_CSTATUS_BAD_COUNTERNAME;
  if (status == ERROR_SUCCESS) status = CheckMachine(parsed->machine);
  if (status == ERROR_SUCCESS && (object = MachineObjectFind(parsed->object)) < 0) {
    status = PDH_CSTATUS_NO_OBJECT;
  }
  const MachineObject* table = object >= 0 ? MachineObjectAt(object) : NULL;
  if (status == ERROR_SUCCESS &&
      (counterIndex = MachineCounterFind(table, parsed->counter)) < 0) {
    status = PDH_CSTATUS_NO_COUNTER;
  }
  if (status == ERROR_SUCCESS && parsed->hasInstance != table->hasInstances) {
    status = PDH_CSTATUS_NO_INSTANCE;
  }
  if (!parsed->hasInstance) parsed->instance[0] = 0;
  if (status == ERROR_SUCCESS) status = NamesEnsure();
  // An instance newer than the cache gets one refresh before it counts as
  // unknown.
  if (status == ERROR_SUCCESS &&
      MachineInstanceFind(&gNames.objects[object], parsed->instance, parsed->occurrence, 0) < 0 &&
      (NamesRefresh() != ERROR_SUCCESS ||
       MachineInstanceFind(&gNames.objects[object], parsed->instance, parsed->occurrence, 0) <
           0)) {
    status = PDH_CSTATUS_NO_INSTANCE;
  }
  Counter* counter = NULL;
  if (status == ERROR_SUCCESS && query->count == query->capacity) {
    int grown = query->capacity ? query->capacity * 2 : 256;
    Counter** counters = (Counter**)realloc(query->counters, grown * sizeof(Counter*));
    if (counters) {
      query->counters = counters;
      query->capacity = grown;
    } else {
      status = PDH_MEMORY_ALLOCATION_FAILURE;
    }
  }
  if (status == ERROR_SUCCESS && !(counter = (Counter*)calloc(1, sizeof(Counter)))) {
    status = PDH_MEMORY_ALLOCATION_FAILURE;
  }
  if (status == ERROR_SUCCESS && !(counter->hSelf = HandleCreate(counter, KIND_COUNTER))) {
    free(counter);
    status = PDH_MEMORY_ALLOCATION_FAILURE;
  }
  if (status == ERROR_SUCCESS) {
    counter->query = query;
    counter->object = object;
    counter->counter = counterIndex;
    strcpy(counter->instance, parsed->instance);
    counter->occurrence = parsed->occurrence;
    counter->userData = userData;
    counter->raw.CStatus = PDH_CSTATUS_INVALID_DATA;
    counter->position = query->count;
    query->counters[query->count++] = counter;
    gCounterCount++;
    *phCounter = counter->hSelf;
  }
  free(parsed);
  return status;
}

}  // namespace

/* ---------------- The exports ---------------- */

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&gLock);
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&gLock);
  return TRUE;
}

// see havlo_pdh.h
extern "C" __declspec(dllexport) DWORD WINAPI HavloPdhLayerVersion(void) {
  return HAVLO_PDH_LAYER_VERSION;
}

// see havlo_pdh.h
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptItems(LPCSTR szObjectName, DWORD dwMode,
                                                                 LONG failure) {
  int object = szObjectName ? MachineObjectFind(szObjectName) : -1;
  if (object < 0) return PDH_CSTATUS_NO_OBJECT;
  if (dwMode > HAVLO_PDH_ITEMS_NO_INSTANCES) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  ScriptFromRegistry();
  gItemsMode[object] = dwMode;
  gItemsFailure[object] = failure;
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

// see havlo_pdh.h
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptGrowth(LPCSTR szObjectName, LONG times) {
  int object = szObjectName ? MachineObjectFind(szObjectName) : -1;
  if (object < 0) return PDH_CSTATUS_NO_OBJECT;
  EnterCriticalSection(&gLock);
  ScriptFromRegistry();
  gItemsGrowth[object] = times;
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

// see havlo_pdh.h
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptObjects(DWORD dwMode) {
  if (dwMode > HAVLO_PDH_OBJECTS_STUB) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  ScriptFromRegistry();
  gObjectsMode = dwMode;
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

// see havlo_pdh.h
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptOpens(LONG failures, LONG failure) {
  EnterCriticalSection(&gLock);
  ScriptFromRegistry();
  gOpenFailures = failures;
  gOpenFailure = failure;
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

// see havlo_pdh.h
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptSynthetic(LONG threads) {
  if (threads < 0) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  ScriptFromRegistry();
  MachineSyntheticThreads((int)threads);
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

// see havlo_pdh.h
extern "C" __declspec(dllexport) DWORD WINAPI HavloPdhCounterCount(void) {
  EnterCriticalSection(&gLock);
  DWORD count = gCounterCount;
  LeaveCriticalSection(&gLock);
  return count;
}

// see pdh.h and havlo_pdh.h
PDH_FUNCTION PdhOpenQueryA(LPCSTR szDataSource, DWORD_PTR dwUserData, PDH_HQUERY* phQuery) {
  if (!phQuery) return PDH_INVALID_ARGUMENT;
  if (szDataSource && *szDataSource) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  ScriptFromRegistry();
  if (gOpenFailures > 0) {
    gOpenFailures--;
    PDH_STATUS failure = gOpenFailure;
    LeaveCriticalSection(&gLock);
    return failure;
  }
  LeaveCriticalSection(&gLock);
  Query* query = (Query*)calloc(1, sizeof(Query));
  if (!query) return PDH_MEMORY_ALLOCATION_FAILURE;
  EnterCriticalSection(&gLock);
  query->hSelf = HandleCreate(query, KIND_QUERY);
  PDH_STATUS status = PDH_MEMORY_ALLOCATION_FAILURE;
  if (query->hSelf) {
    query->userData = dwUserData;
    *phQuery = query->hSelf;
    status = ERROR_SUCCESS;
  } else {
    free(query);
  }
  LeaveCriticalSection(&gLock);
  return status;
}

// see pdh.h and havlo_pdh.h
PDH_FUNCTION PdhCloseQuery(PDH_HQUERY hQuery) {
  EnterCriticalSection(&gLock);
  Query* query = (Query*)HandleObject(hQuery, KIND_QUERY);
  if (query) {
    while (query->count > 0) CounterDestroy(query->counters[query->count - 1]);
    free(query->counters);
    HandleRelease(query->hSelf);
    free(query);
  }
  LeaveCriticalSection(&gLock);
  return query ? ERROR_SUCCESS : PDH_INVALID_HANDLE;
}

// see pdh.h and havlo_pdh.h
PDH_FUNCTION PdhAddCounterA(PDH_HQUERY hQuery, LPCSTR szFullCounterPath, DWORD_PTR dwUserData,
                            PDH_HCOUNTER* phCounter) {
  if (!szFullCounterPath || !phCounter) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  Query* query = (Query*)HandleObject(hQuery, KIND_QUERY);
  PDH_STATUS status = query ? AddCounter(query, szFullCounterPath, dwUserData, phCounter)
                            : PDH_INVALID_HANDLE;
  LeaveCriticalSection(&gLock);
  return status;
}

// see pdh.h and havlo_pdh.h
PDH_FUNCTION PdhRemoveCounter(PDH_HCOUNTER hCounter) {
  EnterCriticalSection(&gLock);
  Counter* counter = (Counter*)HandleObject(hCounter, KIND_COUNTER);
  if (counter) CounterDestroy(counter);
  LeaveCriticalSection(&gLock);
  return counter ? ERROR_SUCCESS : PDH_INVALID_HANDLE;
}

// see pdh.h and havlo_pdh.h: one snapshot for all counters of the query.
PDH_FUNCTION PdhCollectQueryData(PDH_HQUERY hQuery) {
  EnterCriticalSection(&gLock);
  Query* query = (Query*)HandleObject(hQuery, KIND_QUERY);
  PDH_STATUS status = PDH_INVALID_HANDLE;
  if (query && query->count == 0) {
    status = PDH_NO_DATA;
  } else if (query) {
    MachineSnapshot snapshot;
    memset(&snapshot, 0, sizeof snapshot);
    status = PDH_MEMORY_ALLOCATION_FAILURE;
    if (MachineSnapshotTake(&snapshot)) {
      for (int i = 0; i < query->count; i++) CounterRead(query->counters[i], &snapshot);
      MachineSnapshotFree(&snapshot);
      status = ERROR_SUCCESS;
    }
  }
  LeaveCriticalSection(&gLock);
  return status;
}

// see pdh.h and havlo_pdh.h
PDH_FUNCTION PdhGetRawCounterValue(PDH_HCOUNTER hCounter, LPDWORD lpdwType,
                                   PPDH_RAW_COUNTER pValue) {
  if (!pValue) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  Counter* counter = (Counter*)HandleObject(hCounter, KIND_COUNTER);
  if (counter) {
    *pValue = counter->raw;
    if (lpdwType) *lpdwType = MachineObjectAt(counter->object)->counters[counter->counter].type;
  }
  LeaveCriticalSection(&gLock);
  return counter ? ERROR_SUCCESS : PDH_INVALID_HANDLE;
}

// see pdh.h and havlo_pdh.h. Every object is of novice detail, so any
// detail level from PERF_DETAIL_NOVICE up lists them all.
PDH_FUNCTION PdhEnumObjectsA(LPCSTR szDataSource, LPCSTR szMachineName, LPSTR mszObjectList,
                             LPDWORD pcchBufferSize, DWORD dwDetailLevel, WINBOOL bRefresh) {
  if (!pcchBufferSize || (szDataSource && *szDataSource)) return PDH_INVALID_ARGUMENT;
  PDH_STATUS status = CheckMachine(szMachineName);
  if (status != ERROR_SUCCESS) return status;
  EnterCriticalSection(&gLock);
  status = bRefresh ? NamesRefresh() : NamesEnsure();
  DWORD mode = gObjectsMode;
  LeaveCriticalSection(&gLock);
  if (mode == HAVLO_PDH_OBJECTS_STUB) {
    // What Wine's unimplemented-function stub raises: non-continuable, so
    // that nobody handles it and the process ends.
    ULONG_PTR arguments[2] = {(ULONG_PTR) "pdh.dll", (ULONG_PTR) "PdhEnumObjectsA"};
    RaiseException(0x80000100, EXCEPTION_NONCONTINUABLE, 2, arguments);
  }
  if (status != ERROR_SUCCESS) return status;
  // Sized first, written only when it fits.
  NameList list = {NULL, 0, 0};
  int fits = 0;
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      if (!mszObjectList || list.need > *pcchBufferSize) break;
      list.buffer = mszObjectList;
      list.capacity = list.need;
      list.need = 0;
    }
    for (int i = 0; i < MACHINE_OBJECT_COUNT && dwDetailLevel >= PERF_DETAIL_NOVICE; i++) {
      NameListAdd(&list, MachineObjectAt(i)->name);
    }
    fits = NameListEnd(&list);
  }
  *pcchBufferSize = list.need;
  return fits ? ERROR_SUCCESS : PDH_MORE_DATA;
}

// see pdh.h and havlo_pdh.h
PDH_FUNCTION PdhEnumObjectItemsA(LPCSTR szDataSource, LPCSTR szMachineName,
                                 LPCSTR szObjectName, LPSTR mszCounterList,
                                 LPDWORD pcchCounterListLength, LPSTR mszInstanceList,
                                 LPDWORD pcchInstanceListLength, DWORD dwDetailLevel,
                                 DWORD dwFlags) {
  if (!szObjectName || !pcchCounterListLength || !pcchInstanceListLength || dwFlags != 0 ||
      (szDataSource && *szDataSource)) {
    return PDH_INVALID_ARGUMENT;
  }
  PDH_STATUS status = CheckMachine(szMachineName);
  if (status != ERROR_SUCCESS) return status;
  int objectIndex = MachineObjectFind(szObjectName);
  if (objectIndex < 0) return PDH_CSTATUS_NO_OBJECT;
  const MachineObject* object = MachineObjectAt(objectIndex);
  (void)dwDetailLevel;  // every counter is of novice detail, listed at any level

  EnterCriticalSection(&gLock);
  status = NamesEnsure();
  if (status == ERROR_SUCCESS && gItemsMode[objectIndex] == HAVLO_PDH_ITEMS_FAIL) {
    status = gItemsFailure[objectIndex];
  }
  int listsInstances = gItemsMode[objectIndex] != HAVLO_PDH_ITEMS_NO_INSTANCES;
  if (status == ERROR_SUCCESS) {
    // Sized first, written only when both lists fit.
    NameList counters = {NULL, 0, 0};
    for (int i = 0; i < object->counterCount; i++) NameListAdd(&counters, object->counters[i].name);
    NameListEnd(&counters);
    NameList instances = {NULL, 0, 0};
    const MachineInstances* names = &gNames.objects[objectIndex];
    int listed = listsInstances ? names->count : 0;
    if (object->hasInstances) {
      for (int i = 0; i < listed; i++) NameListAdd(&instances, names->instances[i].name);
      NameListEnd(&instances);
    }
    int fits = mszCounterList && counters.need <= *pcchCounterListLength &&
               (instances.need == 0 ||
                (mszInstanceList && instances.need <= *pcchInstanceListLength));
    // A list grown since its sizing: one instance more than the buffer holds.
    if (fits && instances.need && gItemsGrowth[objectIndex] > 0) {
      gItemsGrowth[objectIndex]--;
      instances.need = *pcchInstanceListLength + (DWORD)sizeof "grown";
      fits = 0;
    }
    if (fits) {
      counters.buffer = mszCounterList;
      counters.capacity = counters.need;
      counters.need = 0;
      for (int i = 0; i < object->counterCount; i++) {
        NameListAdd(&counters, object->counters[i].name);
      }
      NameListEnd(&counters);
      if (instances.need) {
        instances.buffer = mszInstanceList;
        instances.capacity = instances.need;
        instances.need = 0;
        for (int i = 0; i < listed; i++) NameListAdd(&instances, names->instances[i].name);
        NameListEnd(&instances);
      }
    }
    *pcchCounterListLength = counters.need;
    *pcchInstanceListLength = instances.need;
    status = fits ? ERROR_SUCCESS : PDH_MORE_DATA;
  }
  LeaveCriticalSection(&gLock);
  return status;
}

// see pdh.h and havlo_pdh.h. An instance index of 0 or -1 adds no "#n".
PDH_FUNCTION PdhMakeCounterPathA(PPDH_COUNTER_PATH_ELEMENTS_A pCounterPathElements,
                                 LPSTR szFullPathBuffer, LPDWORD pcchBufferSize,
                                 DWORD dwFlags) {
  PDH_COUNTER_PATH_ELEMENTS_A* e = pCounterPathElements;
  if (!e || !pcchBufferSize || dwFlags != 0 || !e->szObjectName || !e->szCounterName ||
      !*e->szObjectName || !*e->szCounterName) {
    return PDH_INVALID_ARGUMENT;
  }
  char index[16] = "";
  if (e->szInstanceName && e->dwInstanceIndex != 0 && e->dwInstanceIndex != (DWORD)-1) {
    snprintf(index, sizeof index, "#%lu", (unsigned long)e->dwInstanceIndex);
  }
  const char* machine = e->szMachineName && *e->szMachineName ? e->szMachineName : NULL;
  const char* machinePrefix = machine && strncmp(machine, "\\\\", 2) != 0 ? "\\\\" : "";
  const char* parent = e->szInstanceName && e->szParentInstance ? e->szParentInstance : NULL;
  // The pieces in order; NULL ones are left out.
  const char* pieces[] = {
      machine ? machinePrefix : NULL, machine, "\\", e->szObjectName,
      e->szInstanceName ? "(" : NULL, parent, parent ? "/" : NULL, e->szInstanceName,
      e->szInstanceName ? index : NULL, e->szInstanceName ? ")" : NULL, "\\",
      e->szCounterName};
  DWORD need = 1;
  for (const char* piece : pieces) need += piece ? (DWORD)strlen(piece) : 0;
  if (!szFullPathBuffer || *pcchBufferSize < need) {
    *pcchBufferSize = need;
    return PDH_MORE_DATA;
  }
  char* out = szFullPathBuffer;
  for (const char* piece : pieces) {
    if (!piece) continue;
    size_t length = strlen(piece);
    memcpy(out, piece, length);
    out += length;
  }
  *out = 0;
  *pcchBufferSize = need;
  return ERROR_SUCCESS;
}
