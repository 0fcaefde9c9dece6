// The fault switches. See faults.h.
#include "wine/pdh/faults.h"

#include <pdhmsg.h>

#include "wine/pdh/havlo_pdh.h"
#include "wine/pdh/machine.h"

namespace {

// Holds the process-wide switches that make enumeration and query opening misbehave on demand. The
// first call of any function here loads starting values from the registry, and later calls work on
// the variables alone. Setters load first as well; otherwise a later first load would overwrite
// what they had just set. The two Take functions count down towards 0, so a fault with a count
// wears off by itself. Object indexes are not range-checked and must come from the machine's
// table.
int gLoaded;
DWORD gItemsMode[MACHINE_OBJECT_COUNT];
PDH_STATUS gItemsFailure[MACHINE_OBJECT_COUNT];
LONG gItemsGrowth[MACHINE_OBJECT_COUNT];
DWORD gObjectsMode;
LONG gOpenFailures;
PDH_STATUS gOpenFailure;

}  // namespace

/* see faults.h */
void FaultsLoad(void) {
  if (gLoaded) return;
  // Set before the key is opened, so a missing key is not looked up again.
  gLoaded = 1;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, HAVLO_PDH_SCRIPT_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return;
  }
  const char* names[] = {"ItemsFailure", "ObjectsStub", "ListGrowth", "OpenFailures",
                         "SyntheticThreads"};
  DWORD values[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5; i++) {
    DWORD size = sizeof values[i], type = 0;
    if (RegQueryValueExA(key, names[i], nullptr, &type, (BYTE*)&values[i], &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
      // A value of another type may already have put its bytes into values[i], so it is reset to
      // 0, which means the switch is off.
      values[i] = 0;
    }
  }
  RegCloseKey(key);
  for (int i = 0; i < MACHINE_OBJECT_COUNT; i++) {
    if (values[0]) {
      gItemsMode[i] = HAVLO_PDH_ITEMS_FAIL;
      gItemsFailure[i] = (PDH_STATUS)values[0];
    }
    gItemsGrowth[i] = (LONG)values[2];
  }
  if (values[1]) gObjectsMode = HAVLO_PDH_OBJECTS_STUB;
  gOpenFailures = (LONG)values[3];
  gOpenFailure = PDH_MEMORY_ALLOCATION_FAILURE;
  MachineSyntheticThreads((int)values[4]);
}

/* see faults.h */
void FaultItemsSet(int object, DWORD mode, PDH_STATUS failure) {
  FaultsLoad();
  gItemsMode[object] = mode;
  gItemsFailure[object] = failure;
}

/* see faults.h */
DWORD FaultItemsMode(int object) {
  FaultsLoad();
  return gItemsMode[object];
}

/* see faults.h */
PDH_STATUS FaultItemsFailure(int object) {
  FaultsLoad();
  return gItemsFailure[object];
}

/* see faults.h */
void FaultGrowthSet(int object, LONG times) {
  FaultsLoad();
  gItemsGrowth[object] = times;
}

/* see faults.h */
int FaultGrowthTake(int object) {
  FaultsLoad();
  // Counts of 0 or less mean no growth is left, including a registry value above 0x7FFFFFFF, which
  // turns negative as a LONG.
  if (gItemsGrowth[object] <= 0) return 0;
  gItemsGrowth[object]--;
  return 1;
}

/* see faults.h */
void FaultObjectsSet(DWORD mode) {
  FaultsLoad();
  gObjectsMode = mode;
}

/* see faults.h */
DWORD FaultObjectsMode(void) {
  FaultsLoad();
  return gObjectsMode;
}

/* see faults.h */
void FaultOpensSet(LONG failures, PDH_STATUS failure) {
  FaultsLoad();
  gOpenFailures = failures;
  gOpenFailure = failure;
}

/* see faults.h */
int FaultOpenTake(PDH_STATUS* failure) {
  FaultsLoad();
  if (gOpenFailures <= 0) return 0;
  gOpenFailures--;
  *failure = gOpenFailure;
  return 1;
}
