// Queries and their counters: what PdhOpenQueryA, PdhAddCounterA and the
// collection calls work on. A collection takes one fresh snapshot of the
// machine (machine.h) and copies each counter's value out of it. Every
// function is called with the layer's one lock held, which the exports
// take (pdh.cpp); a handle that is stale, foreign or of the other kind
// gives PDH_INVALID_HANDLE.
#ifndef HAVLO_WINE_PDH_QUERIES_H
#define HAVLO_WINE_PDH_QUERIES_H

#include <windows.h>
#include <pdh.h>

// A new query: ERROR_SUCCESS with *query set, or
// PDH_MEMORY_ALLOCATION_FAILURE.
PDH_STATUS QueryOpen(DWORD_PTR userData, PDH_HQUERY* query);

// Closes the query with all its counters.
PDH_STATUS QueryClose(PDH_HQUERY query);

// Adds the counter of a full path to the query, with the statuses of
// PdhAddCounterA (havlo_pdh.h). An instance that the enumeration's reading
// does not hold gets one fresh reading before it counts as unknown.
PDH_STATUS QueryAddCounter(PDH_HQUERY query, const char* path, DWORD_PTR userData,
                           PDH_HCOUNTER* counter);

// Removes one counter from its query.
PDH_STATUS CounterRemove(PDH_HCOUNTER counter);

// Reads every counter of the query from one snapshot; PDH_NO_DATA for a
// query without counters.
PDH_STATUS QueryCollect(PDH_HQUERY query);

// The counter's value at the last collection and, with type not null, its
// PERF_* type.
PDH_STATUS CounterRawValue(PDH_HCOUNTER counter, DWORD* type, PDH_RAW_COUNTER* value);

// The counters of all queries of the process together.
DWORD CounterCount(void);

#endif
