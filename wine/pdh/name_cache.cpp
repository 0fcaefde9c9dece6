// The enumeration's reading of the machine. See name_cache.h.
#include "wine/pdh/name_cache.h"

#include <pdhmsg.h>

#include "wine/pdh/faults.h"

namespace {

MachineSnapshot gNames;
int gNamesValid;

}  // namespace

/* see name_cache.h */
PDH_STATUS NamesRefresh(void) {
  // The switches may add synthetic threads to the very first reading.
  FaultsLoad();
  MachineSnapshotFree(&gNames);
  gNamesValid = MachineSnapshotTake(&gNames);
  return gNamesValid ? ERROR_SUCCESS : PDH_MEMORY_ALLOCATION_FAILURE;
}

/* see name_cache.h */
PDH_STATUS NamesEnsure(void) {
  FaultsLoad();
  return gNamesValid ? ERROR_SUCCESS : NamesRefresh();
}

/* see name_cache.h */
const MachineInstances* NamesOf(int object) { return &gNames.objects[object]; }
