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
// - An object without instances reports an instance-list length of 0.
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

// The one export beyond PDH's: tells a program that this layer, not Wine's
// builtin pdh.dll, is loaded. Returns HAVLO_PDH_LAYER_VERSION.
#define HAVLO_PDH_LAYER_VERSION 1
#define HAVLO_PDH_LAYER_EXPORT "HavloPdhLayerVersion"
typedef DWORD(WINAPI* HavloPdhLayerVersionFunction)(void);

#endif
