// A scripted stand-in for pdh.dll's functions, linked into tests in place
// of the import library: objects with their instances and counters, and
// failures on demand. Counter handles are 1-based indexes into the list of
// added counters. A counter that stands still reads index * 1000; one
// that moves starts there and, at each collection, takes a step of a
// random size (1 to FAKE_PDH_WALK_STEPS, from a generator seeded with
// walkSeed), or of exactly 1 on a machine of steady counters.
// Paths are "\object(instance)\counter", with "#n" after the instance for
// an instance index other than 0 and -1.
#ifndef HAVLO_TESTS_GENERATOR_FAKE_PDH_H
#define HAVLO_TESTS_GENERATOR_FAKE_PDH_H

#include <windows.h>
#include <pdh.h>

#include <set>
#include <string>
#include <vector>

struct FakeObject {
  std::string name;
  std::vector<std::string> instances;
  std::vector<std::string> counters;
  bool failItems = false;  // PdhEnumObjectItemsA fails for this object
  // The next this many filling calls find the instance list grown by one
  // since the sizing call: PDH_MORE_DATA with the longer length.
  int growingFills = 0;
  // With no instances: false, an object without instances (instance-list
  // length 0); true, one that has instances but none now (length 2, the
  // empty list, as Windows reports it).
  bool variableInstances = false;
};

struct FakePdhState {
  std::vector<FakeObject> objects;
  bool failOpen = false;
  int failOpens = 0;  // the next this many opens fail
  bool failEnumObjects = false;
  // Nonzero: PdhEnumObjectItemsA answers it for every object, as Wine's
  // builtin pdh.dll answers PDH_NOT_IMPLEMENTED.
  PDH_STATUS itemsAnswer = 0;
  // Reading the value of this handle index (0-based) waits, bounded, for
  // the event first.
  int waitAtRead = -1;
  HANDLE readWaitsFor = nullptr;
  // A suspended thread the read at waitAtRead resumes before it waits.
  HANDLE readResumes = nullptr;
  int failPathCall = -1;  // the n-th PdhMakeCounterPathA sizing call (0-based) fails
  int failAddCall = -1;   // the n-th PdhAddCounterA call fails
  std::set<int> unreadable;  // handle indexes (0-based) whose value cannot be read
  int failCollections = 0;   // the next this many collections fail
  // One counter in movingOneIn moves between collections (those whose
  // index is a multiple of it); the others stand still, as most counters
  // of an idle Windows machine do.
  int movingOneIn = 1;
  // The moving counters count one a collection, as predictable as a
  // counter can be while it moves.
  bool steadyWalk = false;
  // Not empty: every moving counter reads these values in turn, one a
  // collection, starting again after the last.
  std::vector<uint64_t> sequence;
  uint32_t walkSeed = 1;
  std::vector<uint64_t> values;  // each added counter's current value
  uint32_t walkState = 0;
  // The shape of every name list (objects, counters, instances): sizing
  // calls ask for listSlack characters more than the list needs, and the
  // filling call leaves them as 'x', as memory nobody initialised; with
  // unterminatedLists the length it returns ends after the last name's
  // terminator, before the empty name.
  DWORD listSlack = 0;
  bool unterminatedLists = false;

  // What happened.
  bool queryOpen = false;
  int opens = 0;  // PdhOpenQueryA calls
  int enumObjectsCalls = 0;
  int sizingCalls = 0;  // PdhEnumObjectItemsA without buffers
  bool readWaitEnded = false;  // the wait at waitAtRead ended by the event
  int pathCalls = 0;
  int addCalls = 0;
  std::vector<std::string> added;  // paths, in order
  std::vector<DWORD> pathIndexes;  // dwInstanceIndex of each path made, in order
  int removed = 0;
  int closes = 0;
  volatile LONG collections = 0;
  std::vector<LONG> clockReadsAtCollection;  // for gatherer tests
};

#define FAKE_PDH_WALK_STEPS 1000

extern FakePdhState FakePdh;
// The value that handle index (0-based) reads now.
uint64_t FakePdhValue(int index);
void FakePdhReset();
// Resets, then lists one object with one instance and `counters` counters
// of which one in movingOneIn moves between collections.
void FakePdhStillMachine(int counters, int movingOneIn);

#endif
