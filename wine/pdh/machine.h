// The live data behind the performance-data layer: a fixed table of
// performance objects with their counters, and snapshots that read the
// current value of every counter of every instance in one pass.
//
// Where it sits: the enumeration calls answer from the table and from the
// instance names of the snapshot that name_cache.h holds, and each
// collection of a query (queries.h) takes one fresh snapshot and copies
// each counter's value out of it.
//
// Objects with instances: Processor (one per CPU and "_Total"), Process
// (one per process, named by its image without ".exe") and Thread
// ("image/n", the owning process as parent instance and the thread's
// place among that process's threads, from 0). As on Windows, processes of
// one image share their name, and so do their threads: a counter path
// tells them apart with "#1", "#2", ... after the name, in the order of the
// system's process list.
// Objects without instances: Memory and System; they have one unnamed
// instance in a snapshot. Instance names compare as PDH compares them,
// without regard to case (instance_case.h): "#n" counts the
// earlier instances whose names differ at most in case.
#ifndef HAVLO_WINE_PDH_MACHINE_H
#define HAVLO_WINE_PDH_MACHINE_H

#include <windows.h>

enum {
  MACHINE_OBJECT_COUNT = 5,
  MACHINE_COUNTERS_MAX = 24,
  MACHINE_NAME_MAX = 128  // instance names longer than this are cut
};

struct MachineCounter {
  const char* name;
  DWORD type;  // a PERF_* counter type of winperf.h
};

struct MachineObject {
  const char* name;
  int hasInstances;  // 0: Memory and System
  int counterCount;
  const MachineCounter* counters;
};

// The object at index 0 .. MACHINE_OBJECT_COUNT-1, in enumeration order.
const MachineObject* MachineObjectAt(int index);

// Index of the object or counter with this name (case-insensitive, as PDH
// compares names), or -1.
int MachineObjectFind(const char* name);
int MachineCounterFind(const MachineObject* object, const char* name);

struct MachineInstance {
  char name[MACHINE_NAME_MAX];       // "" for an object without instances
  int occurrence;  // earlier instances of the object with this name: the n of "#n"
  LONGLONG values[MACHINE_COUNTERS_MAX];  // in the object's counter order
};

struct MachineInstances {
  int count;
  MachineInstance* instances;  // malloc'ed, count entries
  // Instance index + 1 (0: free) by the hash of name and occurrence, with
  // linear probing; slotCount is a power of 2 above twice the count.
  int* slots;
  int slotCount;
};

struct MachineSnapshot {
  FILETIME time;         // system time of the snapshot (100 ns units)
  LONGLONG ticks;        // QueryPerformanceCounter at the snapshot
  MachineInstances objects[MACHINE_OBJECT_COUNT];
};

// Reads every object of the machine into *snapshot, which must be empty
// (zeroed or freed). Returns 1, or 0 when memory ran out; *snapshot is then
// empty again. Sources that fail leave their values 0 rather than failing
// the snapshot, so that one unreadable process does not cost the rest.
int MachineSnapshotTake(MachineSnapshot* snapshot);

// Frees what a snapshot holds and leaves it empty; an empty one is fine.
void MachineSnapshotFree(MachineSnapshot* snapshot);

// For tests and benchmarks: from the next snapshot on, the Thread object
// also lists count synthetic threads, as if processes of the images
// "synthetic" and "SYNTHETIC" ran 100 threads each, in turn: thread i is
// "synthetic/<i mod 100>" in the even hundreds, "SYNTHETIC/<i mod 100>"
// in the odd ones (one name to PDH, "#1" for the second hundred), with
// values that move; its "ID Thread" is 0x40000 + i. 0, the default, adds
// none.
void MachineSyntheticThreads(int count);

// Index of the instance with this name (compared as PDH compares names)
// and occurrence (0 for the
// first of its name), or -1. hint is tried first (callers pass the index
// found last time); any value is accepted.
int MachineInstanceFind(const MachineInstances* list, const char* name, int occurrence, int hint);

#endif
