// The performance-data layer that stands in for Wine's pdh.dll, which
// implements two fixed counters and aborts the process in its object
// enumeration. It is a DLL named pdh.dll with the plain export names of
// the platform's, built only for the project's Wine prefix, never shipped.
//
// The nine PDH calls it exports keep the contracts of pdh.h (ANSI forms,
// live data only, the local machine only):
//   PdhOpenQueryA, PdhCloseQuery, PdhAddCounterA, PdhRemoveCounter,
//   PdhCollectQueryData, PdhGetRawCounterValue,
//   PdhEnumObjectsA, PdhEnumObjectItemsA, PdhMakeCounterPathA.
// Where PDH leaves room, it does this:
// - Every call with a list or path buffer sizes in characters, terminators
//   included: a null buffer or a length below the need returns
//   PDH_MORE_DATA with the need stored and nothing written; otherwise
//   ERROR_SUCCESS with the length used stored.
// - The enumeration answers from a cached reading of the machine, taken at
//   the first enumeration of the process and again by PdhEnumObjectsA with
//   bRefresh TRUE, so that the sizing call and the filling call of one list
//   always agree.
// - An object without instances reports an instance-list length of 0; an
//   object with instances but none listed reports the empty list, two
//   characters long.
// - Instance names are Windows's: processes of one image share a name
//   (several "svchost"), and their threads share "svchost/0", "svchost/1",
//   ...; the lists hold such a name once per instance. In a counter path
//   "name#n" is the instance after n others of that name, in list order,
//   names that differ only in case counting as one, as PDH compares them;
//   the name alone, or "#0", is the first; a counter reads whichever
//   instance holds that place at each collection. PdhMakeCounterPathA
//   writes "#n" for an instance index other than 0 and -1.
// - PdhAddCounterA checks the object, the instance and the counter and
//   fails with PDH_CSTATUS_NO_OBJECT, PDH_CSTATUS_NO_INSTANCE or
//   PDH_CSTATUS_NO_COUNTER; PDH_CSTATUS_BAD_COUNTERNAME for a path it cannot
//   parse, PDH_CSTATUS_NO_MACHINE for a machine other than this one.
// - A counter whose instance has gone by the time of a collection keeps
//   CStatus PDH_CSTATUS_NO_INSTANCE with values 0; before the first
//   collection CStatus is PDH_CSTATUS_INVALID_DATA.
// - Handles are checked; a stale or foreign one gives PDH_INVALID_HANDLE.
// All calls are safe from several threads.
#ifndef HAVLO_WINE_PDH_HAVLO_PDH_H
#define HAVLO_WINE_PDH_HAVLO_PDH_H

#include <windows.h>

// The exports beyond PDH's, found with GetProcAddress.
//
// Tells a program that this layer, not Wine's builtin pdh.dll, is loaded.
// Returns HAVLO_PDH_LAYER_VERSION.
#define HAVLO_PDH_LAYER_VERSION 2
#define HAVLO_PDH_LAYER_EXPORT "HavloPdhLayerVersion"
typedef DWORD(WINAPI* HavloPdhLayerVersionFunction)(void);

// For tests: how PdhEnumObjectItemsA answers for one object in this
// process from now on. HAVLO_PDH_ITEMS_LISTED as the machine is;
// HAVLO_PDH_ITEMS_FAIL returns `failure` and stores nothing;
// HAVLO_PDH_ITEMS_NO_INSTANCES lists no instances (the empty list, for an
// object that has instances). Returns ERROR_SUCCESS, PDH_CSTATUS_NO_OBJECT
// for an unknown object or PDH_INVALID_ARGUMENT for an unknown mode.
enum { HAVLO_PDH_ITEMS_LISTED, HAVLO_PDH_ITEMS_FAIL, HAVLO_PDH_ITEMS_NO_INSTANCES };
#define HAVLO_PDH_SCRIPT_ITEMS_EXPORT "HavloPdhScriptItems"
typedef LONG(WINAPI* HavloPdhScriptItemsFunction)(LPCSTR object, DWORD mode, LONG failure);

// For tests: the next `times` filling calls of PdhEnumObjectItemsA for
// the object (both buffers as large as the sizing call asked) answer as
// if its instance list had grown by one instance since: PDH_MORE_DATA,
// with an instance-list length beyond the buffer's, nothing written.
// Returns ERROR_SUCCESS or PDH_CSTATUS_NO_OBJECT.
#define HAVLO_PDH_SCRIPT_GROWTH_EXPORT "HavloPdhScriptGrowth"
typedef LONG(WINAPI* HavloPdhScriptGrowthFunction)(LPCSTR object, LONG times);

// For tests: what PdhEnumObjectsA does from now on. HAVLO_PDH_OBJECTS_LISTED
// lists the objects; HAVLO_PDH_OBJECTS_STUB does what Wine's builtin
// pdh.dll does there, an unimplemented-function stub: it raises the
// non-continuable exception 0x80000100, which ends the process. Returns
// ERROR_SUCCESS or PDH_INVALID_ARGUMENT.
enum { HAVLO_PDH_OBJECTS_LISTED, HAVLO_PDH_OBJECTS_STUB };
#define HAVLO_PDH_SCRIPT_OBJECTS_EXPORT "HavloPdhScriptObjects"
typedef LONG(WINAPI* HavloPdhScriptObjectsFunction)(DWORD mode);

// For tests: the next `failures` PdhOpenQueryA calls of this process fail
// with `failure`. Returns ERROR_SUCCESS.
#define HAVLO_PDH_SCRIPT_OPENS_EXPORT "HavloPdhScriptOpens"
typedef LONG(WINAPI* HavloPdhScriptOpensFunction)(LONG failures, LONG failure);

// For tests and benchmarks: the Thread object lists `threads` synthetic
// threads beyond the machine's from the next reading of the machine on
// (see MachineSyntheticThreads in machine.h): a machine of a real one's
// size. Returns ERROR_SUCCESS or PDH_INVALID_ARGUMENT.
#define HAVLO_PDH_SCRIPT_SYNTHETIC_EXPORT "HavloPdhScriptSynthetic"
typedef LONG(WINAPI* HavloPdhScriptSyntheticFunction)(LONG threads);

// The same switches for programs that a test cannot call into (the
// service): DWORD values under HKEY_CURRENT_USER\HAVLO_PDH_SCRIPT_KEY,
// read once, at the first call of a process. None exists by default.
//   ItemsFailure      every object's items fail with this status
//   ObjectsStub       nonzero: PdhEnumObjectsA as HAVLO_PDH_OBJECTS_STUB
//   ListGrowth        HavloPdhScriptGrowth of this many for every object
//   OpenFailures      the first this many opens fail
//                     (PDH_MEMORY_ALLOCATION_FAILURE)
//   SyntheticThreads  HavloPdhScriptSynthetic of this many
#define HAVLO_PDH_SCRIPT_KEY "Software\\Havlo\\PdhLayer"

// For tests: the counters that this process's queries hold, all together.
#define HAVLO_PDH_COUNTER_COUNT_EXPORT "HavloPdhCounterCount"
typedef DWORD(WINAPI* HavloPdhCounterCountFunction)(void);

#endif
