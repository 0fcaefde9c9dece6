// The enumeration's reading of the machine: one snapshot, taken at the
// first enumeration of the process and again on request, from which the
// enumeration calls answer, so that the sizing call and the filling call
// of one list always agree. Called with the layer's one lock held, which
// the exports take (pdh.cpp).
#ifndef HAVLO_WINE_PDH_NAME_CACHE_H
#define HAVLO_WINE_PDH_NAME_CACHE_H

#include <windows.h>
#include <pdh.h>

#include "wine/pdh/machine.h"

// Reads the machine anew. ERROR_SUCCESS, or PDH_MEMORY_ALLOCATION_FAILURE
// with the cache empty.
PDH_STATUS NamesRefresh(void);

// Reads the machine unless a reading is held. As NamesRefresh.
PDH_STATUS NamesEnsure(void);

// The instances of the object at this index in the reading held; valid
// after a successful NamesRefresh or NamesEnsure, until the next refresh.
const MachineInstances* NamesOf(int object);

#endif
