// The layer's interface: the nine PDH calls and the test exports of
// havlo_pdh.h. Each export checks its arguments, takes the layer's one
// lock and calls the part that does the work: queries.h for queries and
// counters, name_cache.h and name_list.h for the enumeration,
// counter_path.h for paths, faults.h for the switches that tests set.
// Results: a PDH_STATUS wherever one becomes the answer of a PDH call;
// 1 or 0 from the helpers that answer a question (a name matches, a path
// parses, a list fits) or may run out of memory (a snapshot).
#include <pdh.h>
#include <pdhmsg.h>
#include <string.h>

#include "wine/pdh/counter_path.h"
#include "wine/pdh/faults.h"
#include "wine/pdh/havlo_pdh.h"
#include "wine/pdh/machine.h"
#include "wine/pdh/name_cache.h"
#include "wine/pdh/name_list.h"
#include "wine/pdh/queries.h"

namespace {

// One lock for all state of the layer; created when the DLL is loaded.
CRITICAL_SECTION gLock;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&gLock);
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&gLock);
  return TRUE;
}

/* see havlo_pdh.h */
extern "C" __declspec(dllexport) DWORD WINAPI HavloPdhLayerVersion(void) {
  return HAVLO_PDH_LAYER_VERSION;
}

/* see havlo_pdh.h */
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptItems(LPCSTR szObjectName, DWORD dwMode,
                                                                 LONG failure) {
  int object = szObjectName ? MachineObjectFind(szObjectName) : -1;
  if (object < 0) return PDH_CSTATUS_NO_OBJECT;
  if (dwMode > HAVLO_PDH_ITEMS_NO_INSTANCES) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  FaultItemsSet(object, dwMode, failure);
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

/* see havlo_pdh.h */
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptGrowth(LPCSTR szObjectName, LONG times) {
  int object = szObjectName ? MachineObjectFind(szObjectName) : -1;
  if (object < 0) return PDH_CSTATUS_NO_OBJECT;
  EnterCriticalSection(&gLock);
  FaultGrowthSet(object, times);
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

/* see havlo_pdh.h */
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptObjects(DWORD dwMode) {
  if (dwMode > HAVLO_PDH_OBJECTS_STUB) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  FaultObjectsSet(dwMode);
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

/* see havlo_pdh.h */
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptOpens(LONG failures, LONG failure) {
  EnterCriticalSection(&gLock);
  FaultOpensSet(failures, failure);
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

/* see havlo_pdh.h */
extern "C" __declspec(dllexport) LONG WINAPI HavloPdhScriptSynthetic(LONG threads) {
  if (threads < 0) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  FaultsLoad();
  MachineSyntheticThreads((int)threads);
  LeaveCriticalSection(&gLock);
  return ERROR_SUCCESS;
}

/* see havlo_pdh.h */
extern "C" __declspec(dllexport) DWORD WINAPI HavloPdhCounterCount(void) {
  EnterCriticalSection(&gLock);
  DWORD count = CounterCount();
  LeaveCriticalSection(&gLock);
  return count;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhOpenQueryA(LPCSTR szDataSource, DWORD_PTR dwUserData, PDH_HQUERY* phQuery) {
  if (!phQuery) return PDH_INVALID_ARGUMENT;
  if (szDataSource && *szDataSource) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  PDH_STATUS status;
  if (!FaultOpenTake(&status)) status = QueryOpen(dwUserData, phQuery);
  LeaveCriticalSection(&gLock);
  return status;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhCloseQuery(PDH_HQUERY hQuery) {
  EnterCriticalSection(&gLock);
  PDH_STATUS status = QueryClose(hQuery);
  LeaveCriticalSection(&gLock);
  return status;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhAddCounterA(PDH_HQUERY hQuery, LPCSTR szFullCounterPath, DWORD_PTR dwUserData,
                            PDH_HCOUNTER* phCounter) {
  if (!szFullCounterPath || !phCounter) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  PDH_STATUS status = QueryAddCounter(hQuery, szFullCounterPath, dwUserData, phCounter);
  LeaveCriticalSection(&gLock);
  return status;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhRemoveCounter(PDH_HCOUNTER hCounter) {
  EnterCriticalSection(&gLock);
  PDH_STATUS status = CounterRemove(hCounter);
  LeaveCriticalSection(&gLock);
  return status;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhCollectQueryData(PDH_HQUERY hQuery) {
  EnterCriticalSection(&gLock);
  PDH_STATUS status = QueryCollect(hQuery);
  LeaveCriticalSection(&gLock);
  return status;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhGetRawCounterValue(PDH_HCOUNTER hCounter, LPDWORD lpdwType,
                                   PPDH_RAW_COUNTER pValue) {
  if (!pValue) return PDH_INVALID_ARGUMENT;
  EnterCriticalSection(&gLock);
  PDH_STATUS status = CounterRawValue(hCounter, lpdwType, pValue);
  LeaveCriticalSection(&gLock);
  return status;
}

/* see pdh.h and havlo_pdh.h */
// Every object is of novice detail, so any detail level from
// PERF_DETAIL_NOVICE up lists them all.
PDH_FUNCTION PdhEnumObjectsA(LPCSTR szDataSource, LPCSTR szMachineName, LPSTR mszObjectList,
                             LPDWORD pcchBufferSize, DWORD dwDetailLevel, WINBOOL bRefresh) {
  if (!pcchBufferSize || (szDataSource && *szDataSource)) return PDH_INVALID_ARGUMENT;
  PDH_STATUS status = LocalMachineCheck(szMachineName);
  if (status != ERROR_SUCCESS) return status;
  EnterCriticalSection(&gLock);
  status = bRefresh ? NamesRefresh() : NamesEnsure();
  DWORD mode = FaultObjectsMode();
  LeaveCriticalSection(&gLock);
  if (mode == HAVLO_PDH_OBJECTS_STUB) {
    // What Wine's unimplemented-function stub raises: non-continuable, so
    // that nobody handles it and the process ends.
    ULONG_PTR arguments[2] = {(ULONG_PTR) "pdh.dll", (ULONG_PTR) "PdhEnumObjectsA"};
    RaiseException(0x80000100, EXCEPTION_NONCONTINUABLE, 2, arguments);
  }
  if (status != ERROR_SUCCESS) return status;
  // Sized first, written only when it fits.
  NameList list = {nullptr, 0, 0};
  int fits = 0;
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      if (!mszObjectList || list.need > *pcchBufferSize) break;
      list.buffer = mszObjectList;
      list.capacity = list.need;
      list.need = 0;
    }
    for (int i = 0; i < MACHINE_OBJECT_COUNT && dwDetailLevel >= PERF_DETAIL_NOVICE; i++) {
      NameListAdd(&list, MachineObjectAt(i)->name);
    }
    fits = NameListEnd(&list);
  }
  *pcchBufferSize = list.need;
  return fits ? ERROR_SUCCESS : PDH_MORE_DATA;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhEnumObjectItemsA(LPCSTR szDataSource, LPCSTR szMachineName,
                                 LPCSTR szObjectName, LPSTR mszCounterList,
                                 LPDWORD pcchCounterListLength, LPSTR mszInstanceList,
                                 LPDWORD pcchInstanceListLength, DWORD dwDetailLevel,
                                 DWORD dwFlags) {
  if (!szObjectName || !pcchCounterListLength || !pcchInstanceListLength || dwFlags != 0 ||
      (szDataSource && *szDataSource)) {
    return PDH_INVALID_ARGUMENT;
  }
  PDH_STATUS status = LocalMachineCheck(szMachineName);
  if (status != ERROR_SUCCESS) return status;
  int objectIndex = MachineObjectFind(szObjectName);
  if (objectIndex < 0) return PDH_CSTATUS_NO_OBJECT;
  const MachineObject* object = MachineObjectAt(objectIndex);
  (void)dwDetailLevel;  // every counter is of novice detail, listed at any level

  EnterCriticalSection(&gLock);
  status = NamesEnsure();
  if (status == ERROR_SUCCESS && FaultItemsMode(objectIndex) == HAVLO_PDH_ITEMS_FAIL) {
    status = FaultItemsFailure(objectIndex);
  }
  int listsInstances = FaultItemsMode(objectIndex) != HAVLO_PDH_ITEMS_NO_INSTANCES;
  if (status == ERROR_SUCCESS) {
    // Sized first, written only when both lists fit.
    NameList counters = {nullptr, 0, 0};
    for (int i = 0; i < object->counterCount; i++) NameListAdd(&counters, object->counters[i].name);
    NameListEnd(&counters);
    NameList instances = {nullptr, 0, 0};
    const MachineInstances* names = NamesOf(objectIndex);
    int listed = listsInstances ? names->count : 0;
    if (object->hasInstances) {
      for (int i = 0; i < listed; i++) NameListAdd(&instances, names->instances[i].name);
      NameListEnd(&instances);
    }
    int fits = mszCounterList && counters.need <= *pcchCounterListLength &&
               (instances.need == 0 ||
                (mszInstanceList && instances.need <= *pcchInstanceListLength));
    // A list grown since its sizing: one instance more than the buffer holds.
    if (fits && instances.need && FaultGrowthTake(objectIndex)) {
      instances.need = *pcchInstanceListLength + (DWORD)sizeof "grown";
      fits = 0;
    }
    if (fits) {
      counters.buffer = mszCounterList;
      counters.capacity = counters.need;
      counters.need = 0;
      for (int i = 0; i < object->counterCount; i++) {
        NameListAdd(&counters, object->counters[i].name);
      }
      NameListEnd(&counters);
      if (instances.need) {
        instances.buffer = mszInstanceList;
        instances.capacity = instances.need;
        instances.need = 0;
        for (int i = 0; i < listed; i++) NameListAdd(&instances, names->instances[i].name);
        NameListEnd(&instances);
      }
    }
    *pcchCounterListLength = counters.need;
    *pcchInstanceListLength = instances.need;
    status = fits ? ERROR_SUCCESS : PDH_MORE_DATA;
  }
  LeaveCriticalSection(&gLock);
  return status;
}

/* see pdh.h and havlo_pdh.h */
PDH_FUNCTION PdhMakeCounterPathA(PPDH_COUNTER_PATH_ELEMENTS_A pCounterPathElements,
                                 LPSTR szFullPathBuffer, LPDWORD pcchBufferSize,
                                 DWORD dwFlags) {
  PDH_COUNTER_PATH_ELEMENTS_A* e = pCounterPathElements;
  if (!e || !pcchBufferSize || dwFlags != 0 || !e->szObjectName || !e->szCounterName ||
      !*e->szObjectName || !*e->szCounterName) {
    return PDH_INVALID_ARGUMENT;
  }
  return CounterPathMake(e, szFullPathBuffer, pcchBufferSize);
}
