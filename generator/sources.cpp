// The entropy sources. See sources.h.
//
// The timing source measures how long the scheduler takes to come back
// 10000 times; the counter source reads every performance counter of the
// machine, whose raw values (times, counts, sizes) move with everything
// the machine does. Neither knows how much entropy it really gives, so
// each sample carries a small fixed estimate and the generator credits
// only what does not come from one source alone. A reading equal to the
// one before it from the same place (the clock of the same entry, the same
// counter) tells nothing new: it is still fed, but credited nothing. On
// Windows that is common: the system time moves only at each clock
// interrupt, and many counters stand still between collections.
#include "generator/sources.h"

#include <pdhmsg.h>
#include <stdlib.h>
#include <string.h>

#include "crypto/byteorder.h"
#include "generator/clock.h"
#include "generator/generator.h"
#include "generator/instance_names.h"

int32_t SourceTable[3] = {0, 1, 2};
PDH_HCOUNTER *CounterHandles = nullptr;
int32_t CounterHandleCount = 0;
int32_t CounterHandleCapacity = 0;

namespace {

const int32_t kHandleGrowth = 1024;
const DWORD kDetailLevel = PERF_DETAIL_WIZARD;
// Within a timing sample the stop event is looked at every so many
// yields, once so many milliseconds have passed since the sample began or
// since the last look: a pass of an idle machine looks not once, since a
// look can cost as much as a hundred yields (under Wine it does).
const int kYieldsPerStopCheck = 250;
const DWORD kStopCheckAfterMs = 50;

// The clock sample last fed for each source-table entry.
struct PreviousClock {
  bool fed;
  unsigned char sample[8];
};
PreviousClock PreviousClocks[3];

// The value last read from each counter, by position in CounterHandles;
// PreviousValueCapacity entries, none read yet where `read` is 0. Made
// afresh for each open.
struct PreviousValue {
  uint64_t value;
  int32_t read;
};
PreviousValue *PreviousValues = nullptr;
int32_t PreviousValueCapacity = 0;

// The estimate of a clock sample of entry `entry`: SOURCE_SAMPLE_ESTIMATE,
// or 0 when it repeats the last one of that entry. Remembers the sample.
int32_t ClockEstimate(int32_t entry, const unsigned char *sample) {
  PreviousClock *previous = &PreviousClocks[entry];
  int32_t estimate =
      previous->fed && memcmp(previous->sample, sample, 8) == 0 ? 0 : SOURCE_SAMPLE_ESTIMATE;
  previous->fed = true;
  memcpy(previous->sample, sample, 8);
  return estimate;
}

// The estimate of the value just read from counter `counter`:
// SOURCE_SAMPLE_ESTIMATE, or 0 when it repeats the last value read from
// it (a counter that stands still, or whose instance has gone). Remembers
// the value. Should no memory be had for the record, nothing is credited:
// any value could be a repeat.
int32_t CounterEstimate(int32_t counter, uint64_t value) {
  if (counter >= PreviousValueCapacity) {
    int32_t capacity = CounterHandleCapacity > counter ? CounterHandleCapacity : counter + 1;
    void *grown = realloc(PreviousValues, (size_t)capacity * sizeof *PreviousValues);
    if (grown == nullptr) return 0;
    PreviousValues = static_cast<PreviousValue *>(grown);
    memset(PreviousValues + PreviousValueCapacity, 0,
           (size_t)(capacity - PreviousValueCapacity) * sizeof *PreviousValues);
    PreviousValueCapacity = capacity;
  }
  PreviousValue *previous = &PreviousValues[counter];
  int32_t estimate = previous->read && previous->value == value ? 0 : SOURCE_SAMPLE_ESTIMATE;
  previous->value = value;
  previous->read = 1;
  return estimate;
}

bool StopAsked(HANDLE stop) {
  return stop != nullptr && WaitForSingleObject(stop, 0) != WAIT_TIMEOUT;
}

bool ListingAnswered(PDH_STATUS status) {
  return status == ERROR_SUCCESS || status == (PDH_STATUS)PDH_MORE_DATA;
}

// Appends a handle, growing the array by 1024 entries whenever the count is
// a multiple of 1024. Returns 0 when memory runs out (the handle is then
// not kept).
int AppendHandle(PDH_HCOUNTER handle) {
  if (CounterHandleCount % kHandleGrowth == 0) {
    int32_t capacity = CounterHandleCount + kHandleGrowth;
    void *grown = realloc(CounterHandles, (size_t)capacity * sizeof *CounterHandles);
    if (grown == nullptr) return 0;
    CounterHandles = static_cast<PDH_HCOUNTER *>(grown);
    CounterHandleCapacity = capacity;
  }
  CounterHandles[CounterHandleCount++] = handle;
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

// The run of counter values gathered for the generator: COUNTER_RUN_SAMPLES
// samples of 8 bytes, with the estimate of each.
unsigned char RunBytes[COUNTER_RUN_SAMPLES * 8];
int32_t RunEstimates[COUNTER_RUN_SAMPLES];
int32_t RunCount = 0;

void RunFeed() {
  if (RunCount > 0) AddSampleRun(SourceTable[2], RunBytes, 8, RunCount, RunEstimates);
  RunCount = 0;
}

// Puts one sample into the run, which goes to the generator when full.
void RunAdd(const unsigned char *sample, int32_t estimate) {
  memcpy(RunBytes + RunCount * 8, sample, 8);
  RunEstimates[RunCount++] = estimate;
  if (RunCount == COUNTER_RUN_SAMPLES) RunFeed();
}

// One counter's value: its 8 bytes and its estimate.
void CounterValueAdd(int32_t counter, LONGLONG value) {
  unsigned char sample[8];
  Store64Le(sample, (uint64_t)value);
  RunAdd(sample, CounterEstimate(counter, (uint64_t)value));
}

}  // namespace

/* see sources.h */
int32_t ElapsedMicroseconds(uint32_t beforeMilliseconds, uint32_t afterMilliseconds) {
  int32_t before = (int32_t)beforeMilliseconds * 1000;
  int32_t after = (int32_t)afterMilliseconds * 1000;
  if (after < before) after += 1000000;
  return after - before;
}

/* see sources.h */
void ClockSample(int32_t entry) {
  uint32_t seconds, milliseconds;
  ClockRead(&seconds, &milliseconds);
  unsigned char sample[8];
  Store32Le(sample, seconds);
  Store32Le(sample + 4, milliseconds * 1000);
  AddSample(SourceTable[entry], sample, sizeof sample, ClockEstimate(entry, sample));
}

/* see sources.h */
int TimingSample(HANDLE stop) {
  uint32_t seconds, before, after;
  ClockRead(&seconds, &before);
  DWORD lookedAt = GetTickCount();
  for (int i = 1; i <= TIMING_YIELDS; i++) {
    ProcessorYield();
    if (i % kYieldsPerStopCheck != 0 || GetTickCount() - lookedAt < kStopCheckAfterMs) continue;
    if (StopAsked(stop)) return 0;
    lookedAt = GetTickCount();
  }
  ClockRead(&seconds, &after);
  unsigned char sample[4];
  Store32Le(sample, (uint32_t)ElapsedMicroseconds(before, after));
  AddSample(SourceTable[0], sample, sizeof sample, 0);
  ClockSample(0);
  return 1;
}

/* see sources.h */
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

/* see sources.h */
void CounterSourceCollect(PDH_HQUERY query) {
  if (query == nullptr) return;
  if (PdhCollectQueryData(query) != ERROR_SUCCESS) return;
  for (int32_t i = 0; i < CounterHandleCount; i++) {
    PDH_RAW_COUNTER raw;
    if (PdhGetRawCounterValue(CounterHandles[i], nullptr, &raw) != ERROR_SUCCESS) continue;
    CounterValueAdd(i, raw.FirstValue);
  }
  RunFeed();
  ClockSample(2);
}

/* see sources.h */
void CounterSourceClose(PDH_HQUERY *query) {
  if (*query == nullptr) return;
  for (int32_t i = 0; i < CounterHandleCount; i++) PdhRemoveCounter(CounterHandles[i]);
  PdhCloseQuery(*query);
  *query = nullptr;
  free(CounterHandles);
  CounterHandles = nullptr;
  CounterHandleCount = 0;
  CounterHandleCapacity = 0;
  free(PreviousValues);
  PreviousValues = nullptr;
  PreviousValueCapacity = 0;
}
