// A scripted stand-in for pdh.dll's functions, linked into tests in place
// of the import library: objects with their instances and counters, and
// failures on demand. Counter handles are 1-based indexes into the list of
// added counters; raw values are index * 1000 + the number of collections.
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
};

struct FakePdhState {
  std::vector<FakeObject> objects;
  bool failOpen = false;
  bool failEnumObjects = false;
  int failPathCall = -1;  // the n-th PdhMakeCounterPathA sizing call (0-based) fails
  int failAddCall = -1;   // the n-th PdhAddCounterA call fails
  std::set<int> unreadable;  // handle indexes (0-based) whose value cannot be read
  int failCollections = 0;   // the next this many collections fail

  // What happened.
  bool queryOpen = false;
  int pathCalls = 0;
  int addCalls = 0;
  std::vector<std::string> added;  // paths, in order
  int removed = 0;
  int closes = 0;
  volatile LONG collections = 0;
  std::vector<LONG> clockReadsAtCollection;  // for gatherer tests
};

extern FakePdhState FakePdh;
void FakePdhReset();

#endif
