// Queries and counters. See queries.h.
#include "wine/pdh/queries.h"

#include <pdhmsg.h>
#include <stdlib.h>
#include <string.h>

#include "wine/pdh/counter_path.h"
#include "wine/pdh/handles.h"
#include "wine/pdh/machine.h"
#include "wine/pdh/name_cache.h"

namespace {

struct Counter;

// Owns its counters and the array of pointers to them. The first count entries are in use without
// gaps, but not in a lasting order, because a removal moves the last one.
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
  // Index found by the last successful read, 0 before that. Only a starting point for the search,
  // so a stale one does no harm.
  int instanceHint;
  // Must equal the counter's slot at all times; removal relies on it instead of searching.
  int position;  // in query->counters
  char instance[MACHINE_NAME_MAX];
  int occurrence;  // the n of "#n": the n+1-th instance of that name
  DWORD_PTR userData;
  // Result of the latest collection, kept until the next one overwrites it.
  PDH_RAW_COUNTER raw;
};

// Live counters in all queries of the process.
DWORD gCounterCount;

// The counter's value in a snapshot. The second value is the time base
// that goes with the type: the snapshot's time for 100 ns timers and
// elapsed times, its performance-counter ticks for rates.
void CounterRead(Counter* counter, const MachineSnapshot* snapshot) {
  PDH_RAW_COUNTER* raw = &counter->raw;
  // Nothing of the previous collection survives: a vanished instance reads as zeros with its
  // status, and a type that matches neither branch below keeps a second value of 0.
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
  // Tested before the rate case because 100 ns timers and PERF_ELAPSED_TIME also carry the
  // PERF_TYPE_COUNTER bits; in the other order they would get ticks as their time base.
  if ((type & PERF_TIMER_100NS) == PERF_TIMER_100NS || (type & PERF_OBJECT_TIMER)) {
    // Widened before the shift, as a 32-bit value can't be shifted by 32. High 1 and low 5 give
    // 4294967301.
    raw->SecondValue = (LONGLONG)(((ULONGLONG)snapshot->time.dwHighDateTime << 32) |
                                  snapshot->time.dwLowDateTime);
  } else if ((type & PERF_TYPE_COUNTER) == PERF_TYPE_COUNTER) {
    raw->SecondValue = snapshot->ticks;
  }
  raw->MultiCount = 1;
}

// Fills the gap with the last counter, so removal takes the same time at any size. With A, B, C in
// slots 0 to 2, removing A leaves C, B, and C's position becomes 0. Removing the last one just
// stores it onto itself. The query must still be alive, since it is reached through the counter.
void CounterDestroy(Counter* counter) {
  Query* query = counter->query;
  Counter* last = query->counters[--query->count];
  query->counters[counter->position] = last;
  last->position = counter->position;
  HandleRelease(counter->hSelf);
  free(counter);
  gCounterCount--;
}

// Whether the enumeration's reading, or a fresh one, holds the instance.
PDH_STATUS InstanceCheck(int object, const char* instance, int occurrence) {
  PDH_STATUS status = NamesEnsure();
  if (status != ERROR_SUCCESS) return status;
  // A hit in the held reading costs no new snapshot; only a miss, such as a process started since,
  // reads the machine again.
  if (MachineInstanceFind(NamesOf(object), instance, occurrence, 0) >= 0) return ERROR_SUCCESS;
  if (NamesRefresh() != ERROR_SUCCESS ||
      MachineInstanceFind(NamesOf(object), instance, occurrence, 0) < 0) {
    return PDH_CSTATUS_NO_INSTANCE;
  }
  return ERROR_SUCCESS;
}

// Each step runs only while status is still ERROR_SUCCESS, so the first failure decides the answer
// and every path after the allocation reaches the free of parsed. The caller's handle is written
// on success only.
PDH_STATUS AddCounter(Query* query, const char* path, DWORD_PTR userData,
                      PDH_HCOUNTER* phCounter) {
  ParsedPath* parsed = (ParsedPath*)malloc(sizeof(ParsedPath));
  if (!parsed) return PDH_MEMORY_ALLOCATION_FAILURE;
  PDH_STATUS status = ERROR_SUCCESS;
  int object = -1, counterIndex = -1;
  if (!CounterPathParse(path, parsed)) status = PDH_CSTATUS_BAD_COUNTERNAME;
  if (status == ERROR_SUCCESS) status = LocalMachineCheck(parsed->machine);
  if (status == ERROR_SUCCESS && (object = MachineObjectFind(parsed->object)) < 0) {
    status = PDH_CSTATUS_NO_OBJECT;
  }
  const MachineObject* table = object >= 0 ? MachineObjectAt(object) : nullptr;
  if (status == ERROR_SUCCESS &&
      (counterIndex = MachineCounterFind(table, parsed->counter)) < 0) {
    status = PDH_CSTATUS_NO_COUNTER;
  }
  // Refuses both mismatches: a path with an instance for Memory, and one without for Process.
  if (status == ERROR_SUCCESS && parsed->hasInstance != table->hasInstances) {
    status = PDH_CSTATUS_NO_INSTANCE;
  }
  // Matches the unnamed instance that objects without instances have in a snapshot.
  if (!parsed->hasInstance) parsed->instance[0] = 0;
  if (status == ERROR_SUCCESS) status = InstanceCheck(object, parsed->instance, parsed->occurrence);
  Counter* counter = nullptr;
  if (status == ERROR_SUCCESS && query->count == query->capacity) {
    // Capacity goes 256, 512, 1024 and so on. If realloc fails, the old array stays valid and the
    // query is unchanged.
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
  // The last step that can fail, so a counter enters the query's array only when complete and
  // never has to be taken out again.
  if (status == ERROR_SUCCESS && !(counter->hSelf = HandleCreate(counter, HANDLE_KIND_COUNTER))) {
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
    // The zero left by calloc would mean PDH_CSTATUS_VALID_DATA, so a read before the first
    // collection has to be marked explicitly.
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

/* see queries.h */
PDH_STATUS QueryOpen(DWORD_PTR userData, PDH_HQUERY* handle) {
  // Zeroed, so the first added counter finds count equal to capacity and allocates the array.
  Query* query = (Query*)calloc(1, sizeof(Query));
  if (!query) return PDH_MEMORY_ALLOCATION_FAILURE;
  query->hSelf = HandleCreate(query, HANDLE_KIND_QUERY);
  if (!query->hSelf) {
    free(query);
    return PDH_MEMORY_ALLOCATION_FAILURE;
  }
  query->userData = userData;
  *handle = query->hSelf;
  return ERROR_SUCCESS;
}

/* see queries.h */
PDH_STATUS QueryClose(PDH_HQUERY handle) {
  Query* query = (Query*)HandleObject(handle, HANDLE_KIND_QUERY);
  if (!query) return PDH_INVALID_HANDLE;
  while (query->count > 0) CounterDestroy(query->counters[query->count - 1]);
  // Comes after the loop, because CounterDestroy still uses the array and the query. Null if no
  // counter was ever added, which free accepts.
  free(query->counters);
  HandleRelease(query->hSelf);
  free(query);
  return ERROR_SUCCESS;
}

/* see queries.h */
PDH_STATUS QueryAddCounter(PDH_HQUERY handle, const char* path, DWORD_PTR userData,
                           PDH_HCOUNTER* counter) {
  Query* query = (Query*)HandleObject(handle, HANDLE_KIND_QUERY);
  return query ? AddCounter(query, path, userData, counter) : PDH_INVALID_HANDLE;
}

/* see queries.h */
PDH_STATUS CounterRemove(PDH_HCOUNTER handle) {
  Counter* counter = (Counter*)HandleObject(handle, HANDLE_KIND_COUNTER);
  if (!counter) return PDH_INVALID_HANDLE;
  CounterDestroy(counter);
  return ERROR_SUCCESS;
}

/* see queries.h */
PDH_STATUS QueryCollect(PDH_HQUERY handle) {
  Query* query = (Query*)HandleObject(handle, HANDLE_KIND_QUERY);
  if (!query) return PDH_INVALID_HANDLE;
  // Answered before the snapshot, so an empty query doesn't pay for reading the machine.
  if (query->count == 0) return PDH_NO_DATA;
  MachineSnapshot snapshot;
  memset(&snapshot, 0, sizeof snapshot);
  // On failure the counters keep the values of the previous collection.
  if (!MachineSnapshotTake(&snapshot)) return PDH_MEMORY_ALLOCATION_FAILURE;
  // All counters read the same snapshot and so share one time. A missing instance shows only in
  // its own counter's CStatus; the collection still succeeds.
  for (int i = 0; i < query->count; i++) CounterRead(query->counters[i], &snapshot);
  MachineSnapshotFree(&snapshot);
  return ERROR_SUCCESS;
}

/* see queries.h */
PDH_STATUS CounterRawValue(PDH_HCOUNTER handle, DWORD* type, PDH_RAW_COUNTER* value) {
  Counter* counter = (Counter*)HandleObject(handle, HANDLE_KIND_COUNTER);
  if (!counter) return PDH_INVALID_HANDLE;
  *value = counter->raw;
  // Comes from the fixed table, so it is available even before the first collection. Success here
  // says only that the handle was good; whether the value is usable stands in its CStatus.
  if (type) *type = MachineObjectAt(counter->object)->counters[counter->counter].type;
  return ERROR_SUCCESS;
}

/* see queries.h */
DWORD CounterCount(void) { return gCounterCount; }
