/*
 * Answers the PDH calls from one global, FakePdh, which holds both the test's script and the
 * record of what was called. Names are listed and paths made by a sizing call and then a filling
 * one; an added path's position gives its handle, each successful collection steps the moving
 * values, and a raw read looks its value up by handle. Apart from the interlocked count of
 * collections nothing is synchronised, so a test should set the script before another thread uses
 * it.
 */
#include "fake_pdh.h"

#include <pdhmsg.h>
#include <string.h>

#include "fake_clock.h"
#include "tests/support/bounds.h"

FakePdhState FakePdh;

void FakePdhReset() { FakePdh = FakePdhState(); }

void FakePdhStillMachine(int counters, int movingOneIn) {
  // Must come first: it replaces the whole state, including the objects and movingOneIn set below.
  FakePdhReset();
  FakeObject object{"Thread", {"only"}, {}};
  for (int c = 0; c < counters; c++) object.counters.push_back("c" + std::to_string(c));
  FakePdh.objects = {object};
  FakePdh.movingOneIn = movingOneIn;
}

namespace {

// movingOneIn must not be 0. Index 0 moves whatever the setting; with 10, so do 10, 20 and so on.
bool Moves(int index) { return index % FakePdh.movingOneIn == 0; }

void ValuesCover(size_t count) {
  while (FakePdh.values.size() < count) FakePdh.values.push_back((uint64_t)FakePdh.values.size() * 1000);
}

// xorshift32, seeded from walkSeed at the first step.
uint32_t WalkRandom() {
  // State 0 means not started. The steps below never lead from a nonzero state to 0, so the seed
  // is taken once.
  if (FakePdh.walkState == 0) FakePdh.walkState = FakePdh.walkSeed != 0 ? FakePdh.walkSeed : 1;
  uint32_t x = FakePdh.walkState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  FakePdh.walkState = x;
  return x;
}

// One collection's steps of the moving counters.
void WalkStep() {
  // Gives counters added since the last collection their starting value before the first step, so
  // a moving counter 0 reads 1 to 1000 after one collection, not 0.
  ValuesCover(FakePdh.added.size());
  for (size_t i = 0; i < FakePdh.values.size(); i++) {
    if (!Moves((int)i)) continue;
    FakePdh.values[i] += FakePdh.steadyWalk ? 1 : 1 + WalkRandom() % FAKE_PDH_WALK_STEPS;
  }
}

const PDH_HQUERY kQuery = reinterpret_cast<PDH_HQUERY>(0x5151);

// Copies a list of zero-terminated names, ended by an empty one, with the
// sizing protocol: too small a buffer gets PDH_MORE_DATA and the length.
// The list's shape follows FakePdh.listSlack and unterminatedLists.
PDH_STATUS PutList(const std::vector<std::string> &names, LPSTR buffer, LPDWORD length) {
  std::string list;
  for (const std::string &name : names) list += name + '\0';
  list += '\0';
  // Names "a" and "b" make 5 characters with their terminators and the empty name; a listSlack of
  // 3 asks for 8.
  DWORD needed = (DWORD)list.size() + FakePdh.listSlack;
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return PDH_MORE_DATA;
  }
  DWORD used = (DWORD)list.size();
  // Those 5 characters become 4. A list without names keeps its only character, so its length does
  // not become 0.
  if (FakePdh.unterminatedLists && !names.empty()) used -= 1;
  memcpy(buffer, list.data(), used);
  memset(buffer + used, 'x', *length - used);
  *length = used;
  return ERROR_SUCCESS;
}

}  // namespace

uint64_t FakePdhValue(int index) {
  ValuesCover((size_t)index + 1);
  // The first collection reads sequence[0]; with three entries the fourth starts over, as 3 % 3 is
  // 0. Before any collection the starting value is read.
  if (!FakePdh.sequence.empty() && Moves(index) && FakePdh.collections > 0) {
    return FakePdh.sequence[(size_t)(FakePdh.collections - 1) % FakePdh.sequence.size()];
  }
  return FakePdh.values[(size_t)index];
}

PDH_STATUS WINAPI PdhOpenQueryA(LPCSTR, DWORD_PTR, PDH_HQUERY *query) {
  FakePdh.opens++;
  // Lasts until it is cleared, and is tested first so that it does not use up failOpens.
  if (FakePdh.failOpen) return PDH_INVALID_ARGUMENT;
  if (FakePdh.failOpens > 0) {
    FakePdh.failOpens--;
    return PDH_MEMORY_ALLOCATION_FAILURE;
  }
  FakePdh.queryOpen = true;
  *query = kQuery;
  return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhEnumObjectsA(LPCSTR, LPCSTR, LPSTR list, LPDWORD length, DWORD, WINBOOL) {
  FakePdh.enumObjectsCalls++;
  if (FakePdh.failEnumObjects) return PDH_CSTATUS_NO_MACHINE;
  std::vector<std::string> names;
  for (const FakeObject &object : FakePdh.objects) names.push_back(object.name);
  return PutList(names, list, length);
}

PDH_STATUS WINAPI PdhEnumObjectItemsA(LPCSTR, LPCSTR, LPCSTR objectName, LPSTR counters,
                                      LPDWORD counterLength, LPSTR instances,
                                      LPDWORD instanceLength, DWORD, DWORD) {
  if (FakePdh.itemsAnswer != 0) return FakePdh.itemsAnswer;
  if (counters == nullptr && instances == nullptr) FakePdh.sizingCalls++;
  for (FakeObject &object : FakePdh.objects) {
    if (object.name != objectName) continue;
    if (object.failItems) return PDH_CSTATUS_NO_OBJECT;
    // Only filling calls use up a growing fill. Neither buffer is written, and the caller has to
    // come back with the longer instance list.
    if (counters != nullptr && instances != nullptr && object.growingFills > 0) {
      object.growingFills--;
      *instanceLength += 6;
      return PDH_MORE_DATA;
    }
    // Both lists are tried before the results are combined, so that one sizing call returns both
    // lengths.
    PDH_STATUS c = PutList(object.counters, counters, counterLength);
    if (object.instances.empty() && !object.variableInstances) {
      *instanceLength = 0;
      return c;
    }
    PDH_STATUS i = PutList(object.instances, instances, instanceLength);
    return c == ERROR_SUCCESS && i == ERROR_SUCCESS ? ERROR_SUCCESS : PDH_MORE_DATA;
  }
  return PDH_CSTATUS_NO_OBJECT;
}

PDH_STATUS WINAPI PdhMakeCounterPathA(PPDH_COUNTER_PATH_ELEMENTS_A e, LPSTR buffer,
                                      LPDWORD length, DWORD) {
  // The null test comes first, so filling calls are not counted; the default of -1 matches no
  // call.
  if (buffer == nullptr && FakePdh.pathCalls++ == FakePdh.failPathCall) {
    return PDH_INVALID_ARGUMENT;
  }
  if (e->szMachineName != nullptr || e->szParentInstance != nullptr) return PDH_INVALID_ARGUMENT;
  std::string index;
  if (e->dwInstanceIndex != 0 && e->dwInstanceIndex != (DWORD)-1) {
    index = "#" + std::to_string(e->dwInstanceIndex);
  }
  std::string path = std::string("\\") + e->szObjectName + "(" + e->szInstanceName + index +
                     ")\\" + e->szCounterName;
  DWORD needed = (DWORD)path.size() + 1;
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return PDH_MORE_DATA;
  }
  memcpy(buffer, path.c_str(), needed);
  *length = needed;
  // Reached only when the path was written, so sizing calls add no entry.
  FakePdh.pathIndexes.push_back(e->dwInstanceIndex);
  return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhAddCounterA(PDH_HQUERY query, LPCSTR path, DWORD_PTR, PDH_HCOUNTER *counter) {
  if (query != kQuery || !FakePdh.queryOpen) return PDH_INVALID_HANDLE;
  if (FakePdh.addCalls++ == FakePdh.failAddCall) return PDH_CSTATUS_NO_COUNTER;
  // Added before the handle is made, so the first handle is 1 and none is null. The list lasts
  // until FakePdhReset: counters added after a reopen get further indexes.
  FakePdh.added.push_back(path);
  *counter = reinterpret_cast<PDH_HCOUNTER>((uintptr_t)FakePdh.added.size());
  return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY query) {
  if (query != kQuery || !FakePdh.queryOpen) return PDH_INVALID_HANDLE;
  // Noted before the failure test, so failed collections have an entry too.
  FakePdh.clockReadsAtCollection.push_back(FakeClockReads());
  if (FakePdh.failCollections > 0) {
    FakePdh.failCollections--;
    return PDH_NO_DATA;
  }
  WalkStep();
  // Raised after the step, because FakePdhValue picks the entry of sequence by this count; a
  // failed collection changes neither.
  InterlockedIncrement(&FakePdh.collections);
  return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhGetRawCounterValue(PDH_HCOUNTER counter, LPDWORD type, PPDH_RAW_COUNTER raw) {
  // A null handle becomes -1 and is refused.
  int index = (int)(uintptr_t)counter - 1;
  if (index < 0 || index >= (int)FakePdh.added.size()) return PDH_INVALID_HANDLE;
  if (FakePdh.unreadable.count(index)) return PDH_CSTATUS_INVALID_DATA;
  if (index == FakePdh.waitAtRead) {
    if (FakePdh.readResumes != nullptr) ResumeThread(FakePdh.readResumes);
    // If the bound runs out, the read goes on and readWaitEnded stays false, which lets the test
    // report it instead of hanging.
    FakePdh.readWaitEnded = WaitForSingleObject(FakePdh.readWaitsFor, TEST_SETTLE_MS) == WAIT_OBJECT_0;
  }
  if (type != nullptr) *type = 0;
  // The zeroed CStatus is PDH_CSTATUS_VALID_DATA, so the value counts as valid.
  memset(raw, 0, sizeof *raw);
  raw->FirstValue = (LONGLONG)FakePdhValue(index);
  raw->SecondValue = 77;
  return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhRemoveCounter(PDH_HCOUNTER) {
  // The path stays in added, since taking it out would shift the indexes behind the other handles.
  FakePdh.removed++;
  return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY query) {
  if (query != kQuery) return PDH_INVALID_HANDLE;
  FakePdh.queryOpen = false;
  FakePdh.closes++;
  return ERROR_SUCCESS;
}
