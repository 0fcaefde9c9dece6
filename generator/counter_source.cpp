// The counter source. See counter_source.h.
//
// The raw values of the machine's performance counters (times, counts,
// sizes) move with everything the machine does, but most of them stand
// still between collections or count steadily; each value is fed, and
// credited only when its own counter's past does not predict it.
#include "generator/counter_source.h"

#include <pdhmsg.h>
#include <stdlib.h>
#include <string.h>

#include "crypto/byteorder.h"
#include "generator/clock_sample.h"
#include "generator/credit.h"
#include "generator/instance_names.h"

namespace {

const int32_t kHandleGrowth = 1024;
const DWORD kDetailLevel = PERF_DETAIL_WIZARD;

// One added counter: its handle and the past of its values.
struct Counter {
  PDH_HCOUNTER handle;
  CreditPlace past;
};

// The counters added by the open, in order, with room for CounterCapacity;
// and the collection's table of steps, two slots a counter, so that it
// grows with the list and always has a slot free.
Counter *Counters = nullptr;
int32_t CounterCount = 0;
int32_t CounterCapacity = 0;
uint64_t *StepSlots = nullptr;

// The collection being handed out: the position of the next counter to
// read, and whether its clock sample is still to come.
int32_t ReadNext = 0;
bool ClockDue = false;

bool ListingAnswered(PDH_STATUS status) {
  return status == ERROR_SUCCESS || status == (PDH_STATUS)PDH_MORE_DATA;
}

// Appends a counter with no past, growing the list and the table of steps
// by 1024 counters whenever the list is full. Returns 0 when memory runs
// out (the counter is then not kept).
int AppendHandle(PDH_HCOUNTER handle) {
  if (CounterCount == CounterCapacity) {
    int32_t capacity = CounterCapacity + kHandleGrowth;
    void *grown = realloc(Counters, (size_t)capacity * sizeof *Counters);
    if (grown == nullptr) return 0;
    Counters = static_cast<Counter *>(grown);
    void *slots = realloc(StepSlots, 2 * (size_t)capacity * sizeof *StepSlots);
    if (slots == nullptr) return 0;
    StepSlots = static_cast<uint64_t *>(slots);
    CounterCapacity = capacity;
  }
  memset(&Counters[CounterCount], 0, sizeof *Counters);
  Counters[CounterCount++].handle = handle;
  return 1;
}

// A name list as PDH returns it: zero-terminated names ended by an empty
// name, within the length the filling call returned. NextName gives the
// name at *position and moves past it, or null at the empty name, at the
// end of the length, or at a name whose terminator lies beyond it: nothing
// past the returned length is ever read.
char *NextName(char *list, DWORD length, DWORD *position) {
  if (*position >= length || list[*position] == '\0') return nullptr;
  char *name = list + *position;
  const char *end = static_cast<const char *>(memchr(name, '\0', length - *position));
  if (end == nullptr) return nullptr;
  *position = (DWORD)(end - list) + 1;
  return name;
}

// One name of an instance list and its place in the list.
struct ListedName {
  const char *name;
  int32_t place;
};

// Names in PDH's order of names, and names that PDH takes for one in list
// order.
int CompareListed(const void *a, const void *b) {
  const ListedName *x = static_cast<const ListedName *>(a);
  const ListedName *y = static_cast<const ListedName *>(b);
  int order = InstanceNameCompare(x->name, y->name);
  if (order != 0) return order;
  return x->place < y->place ? -1 : x->place > y->place;
}

// The instance index of each of the count names, in list order, as a
// counter path writes it: -1 (no "#n") for the first of its name, 1 for
// the second, 2 for the third and so on. Processes that run the same image
// share one name, and a path without an index names the first of them.
// Sorting the names brings each name's instances together, so the indexes
// take n log n comparisons. Returns a malloc'ed array, or null when memory
// runs out.
DWORD *InstanceIndexes(char **names, int32_t count) {
  ListedName *sorted = static_cast<ListedName *>(malloc((size_t)(count > 0 ? count : 1) * sizeof *sorted));
  DWORD *indexes = static_cast<DWORD *>(malloc((size_t)(count > 0 ? count : 1) * sizeof *indexes));
  if (sorted == nullptr || indexes == nullptr) {
    free(sorted);
    free(indexes);
    return nullptr;
  }
  for (int32_t i = 0; i < count; i++) sorted[i] = ListedName{names[i], i};
  qsort(sorted, (size_t)count, sizeof *sorted, CompareListed);
  DWORD earlier = 0;
  for (int32_t i = 0; i < count; i++) {
    if (i > 0 && InstanceNameCompare(sorted[i - 1].name, sorted[i].name) == 0) {
      earlier++;
    } else {
      earlier = 0;
    }
    indexes[sorted[i].place] = earlier == 0 ? (DWORD)-1 : earlier;
  }
  free(sorted);
  return indexes;
}

// Adds the counter of one (object, instance, counter) triple, or leaves it
// out when its path cannot be made or added.
void AddOneCounter(PDH_HQUERY query, char *object, char *instance, DWORD instanceIndex,
                   char *counter) {
  PDH_COUNTER_PATH_ELEMENTS_A elements;
  elements.szMachineName = nullptr;
  elements.szObjectName = object;
  elements.szInstanceName = instance;
  elements.szParentInstance = nullptr;
  elements.dwInstanceIndex = instanceIndex;
  elements.szCounterName = counter;
  DWORD length = 0;
  if (!ListingAnswered(PdhMakeCounterPathA(&elements, nullptr, &length, 0)) || length == 0) return;
  char *path = static_cast<char *>(calloc(length, 1));
  if (path == nullptr) return;
  DWORD capacity = length;
  if (PdhMakeCounterPathA(&elements, path, &length, 0) == ERROR_SUCCESS &&
      memchr(path, '\0', capacity) != nullptr) {
    PDH_HCOUNTER handle = nullptr;
    if (PdhAddCounterA(query, path, 0, &handle) == ERROR_SUCCESS && !AppendHandle(handle)) {
      PdhRemoveCounter(handle);
    }
  }
  free(path);
}

// Adds every (instance, counter) pair of one object from its two lists.
void AddListedCounters(PDH_HQUERY query, char *object, char *counters, DWORD counterLength,
                       char *instances, DWORD instanceLength) {
  int32_t count = 0;
  DWORD at = 0;
  while (NextName(instances, instanceLength, &at) != nullptr) count++;
  char **names = static_cast<char **>(malloc((size_t)(count > 0 ? count : 1) * sizeof *names));
  if (names == nullptr) return;
  at = 0;
  for (int32_t i = 0; i < count; i++) names[i] = NextName(instances, instanceLength, &at);
  DWORD *indexes = InstanceIndexes(names, count);
  for (int32_t i = 0; indexes != nullptr && i < count; i++) {
    DWORD atCounter = 0;
    for (char *counter; (counter = NextName(counters, counterLength, &atCounter)) != nullptr;) {
      AddOneCounter(query, object, names[i], indexes[i], counter);
    }
  }
  free(indexes);
  free(names);
}

// Adds every (instance, counter) pair of one object, or nothing when its
// items cannot be listed: the object is then left out. A filling call
// that finds a list longer than its sizing call did (threads come and go
// between the two) answers PDH_MORE_DATA; the lists are then sized and
// filled again, up to COUNTER_LIST_ATTEMPTS times in all.
void AddObjectCounters(PDH_HQUERY query, char *object) {
  for (int attempt = 0; attempt < COUNTER_LIST_ATTEMPTS; attempt++) {
    DWORD counterLength = 0;
    DWORD instanceLength = 0;
    if (!ListingAnswered(PdhEnumObjectItemsA(nullptr, nullptr, object, nullptr, &counterLength,
                                             nullptr, &instanceLength, kDetailLevel, 0))) {
      return;
    }
    // Objects without instances contribute no counters, nor do objects
    // without counters.
    if (instanceLength == 0 || counterLength == 0) return;
    DWORD counterCapacity = counterLength;
    DWORD instanceCapacity = instanceLength;
    char *counters = static_cast<char *>(calloc(counterCapacity, 1));
    char *instances = static_cast<char *>(calloc(instanceCapacity, 1));
    PDH_STATUS status = PDH_MEMORY_ALLOCATION_FAILURE;
    if (counters != nullptr && instances != nullptr) {
      status = PdhEnumObjectItemsA(nullptr, nullptr, object, counters, &counterLength, instances,
                                   &instanceLength, kDetailLevel, 0);
    }
    if (status == ERROR_SUCCESS) {
      if (counterLength > counterCapacity) counterLength = counterCapacity;
      if (instanceLength > instanceCapacity) instanceLength = instanceCapacity;
      AddListedCounters(query, object, counters, counterLength, instances, instanceLength);
    }
    free(counters);
    free(instances);
    if (status != (PDH_STATUS)PDH_MORE_DATA) return;
  }
}

// Whether the interface lists an object's items as PDH does, asked for one
// object's lengths: with them, or with PDH_CSTATUS_NO_OBJECT for a name it
// does not know (object names are localised on Windows). Wine's builtin
// pdh.dll answers PDH_NOT_IMPLEMENTED for every object; its
// PdhEnumObjectsA is a stub that ends the process, so it is asked for
// objects only after this.
bool ItemsListed() {
  DWORD counterLength = 0;
  DWORD instanceLength = 0;
  char probe[] = "Processor";
  PDH_STATUS status = PdhEnumObjectItemsA(nullptr, nullptr, probe, nullptr, &counterLength,
                                          nullptr, &instanceLength, kDetailLevel, 0);
  return ListingAnswered(status) || status == (PDH_STATUS)PDH_CSTATUS_NO_OBJECT;
}

}  // namespace

/* see counter_source.h */
void CounterSourceOpen(PDH_HQUERY *query) {
  *query = nullptr;
  if (PdhOpenQueryA(nullptr, 0, query) != ERROR_SUCCESS) {
    *query = nullptr;
    return;
  }
  DWORD length = 0;
  if (!ItemsListed() ||
      !ListingAnswered(PdhEnumObjectsA(nullptr, nullptr, nullptr, &length, kDetailLevel, FALSE))) {
    CounterSourceClose(query);
    return;
  }
  // An empty list: the query stays open without counters.
  if (length == 0) return;
  DWORD capacity = length;
  char *objects = static_cast<char *>(calloc(capacity, 1));
  if (objects == nullptr ||
      PdhEnumObjectsA(nullptr, nullptr, objects, &length, kDetailLevel, FALSE) != ERROR_SUCCESS) {
    free(objects);
    CounterSourceClose(query);
    return;
  }
  if (length > capacity) length = capacity;
  DWORD at = 0;
  for (char *object; (object = NextName(objects, length, &at)) != nullptr;) {
    AddObjectCounters(*query, object);
  }
  free(objects);
}

/* see counter_source.h */
int CounterSourceCollect(PDH_HQUERY query) {
  ReadNext = CounterCount;
  ClockDue = false;
  if (query == nullptr) return 0;
  if (PdhCollectQueryData(query) != ERROR_SUCCESS) return 0;
  CreditSteps steps = {StepSlots, 2 * CounterCapacity};
  CreditStepsForget(&steps);
  ReadNext = 0;
  ClockDue = true;
  return 1;
}

/* see counter_source.h */
int CounterSourceRead(SampleRecord *record) {
  CreditSteps steps = {StepSlots, 2 * CounterCapacity};
  while (ReadNext < CounterCount && !SampleRecordFull(record)) {
    int32_t position = ReadNext++;
    Counter *counter = &Counters[position];
    PDH_RAW_COUNTER raw;
    if (PdhGetRawCounterValue(counter->handle, nullptr, &raw) != ERROR_SUCCESS) continue;
    uint64_t value = (uint64_t)raw.FirstValue;
    unsigned char bytes[8];
    Store64Le(bytes, value);
    int32_t credit = CreditJudgeInCollection(&counter->past, &steps, SAMPLE_KIND_COUNTER, value);
    SampleRecordAdd(record, 2, SAMPLE_KIND_COUNTER, position, value, bytes, sizeof bytes, credit);
  }
  if (ReadNext == CounterCount && ClockDue && ClockSample(2, record)) ClockDue = false;
  return ReadNext < CounterCount || ClockDue;
}

/* see counter_source.h */
void CounterSourceClose(PDH_HQUERY *query) {
  if (*query == nullptr) return;
  for (int32_t i = 0; i < CounterCount; i++) PdhRemoveCounter(Counters[i].handle);
  PdhCloseQuery(*query);
  *query = nullptr;
  free(Counters);
  Counters = nullptr;
  free(StepSlots);
  StepSlots = nullptr;
  CounterCount = 0;
  CounterCapacity = 0;
  ReadNext = 0;
  ClockDue = false;
}

/* see counter_source.h */
int32_t CounterSourceCount(void) { return CounterCount; }

/* see counter_source.h */
PDH_HCOUNTER CounterSourceHandle(int32_t position) { return Counters[position].handle; }
