// The fault switches that tests set: how the enumeration calls and the
// opening of a query answer in this process, beside what the machine holds
// (see havlo_pdh.h for the exports that set them and the registry key that
// sets them for the service). Every function is called with the layer's
// one lock held, which the exports take (pdh.cpp); each first reads the
// registry key, once in the life of the process.
#ifndef HAVLO_WINE_PDH_FAULTS_H
#define HAVLO_WINE_PDH_FAULTS_H

#include <windows.h>
#include <pdh.h>

// Reads the switches of HAVLO_PDH_SCRIPT_KEY if it has not done so yet.
void FaultsLoad(void);

// How PdhEnumObjectItemsA answers for the object at this index of the
// machine's table: a HAVLO_PDH_ITEMS_* mode, and the status that
// HAVLO_PDH_ITEMS_FAIL returns.
void FaultItemsSet(int object, DWORD mode, PDH_STATUS failure);
DWORD FaultItemsMode(int object);
PDH_STATUS FaultItemsFailure(int object);

// How many more filling calls for the object find its list grown since
// the sizing call. FaultGrowthTake uses one up: 1 when one was left, else 0.
void FaultGrowthSet(int object, LONG times);
int FaultGrowthTake(int object);

// What PdhEnumObjectsA does: a HAVLO_PDH_OBJECTS_* mode.
void FaultObjectsSet(DWORD mode);
DWORD FaultObjectsMode(void);

// The next `failures` opens of a query fail with `failure`.
// FaultOpenTake uses one up: 1 with *failure set when one was left, else 0.
void FaultOpensSet(LONG failures, PDH_STATUS failure);
int FaultOpenTake(PDH_STATUS* failure);

#endif
