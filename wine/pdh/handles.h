// The layer's handles: each query and counter handle names a slot of one
// table, with the slot's generation, so that a closed handle and a made-up
// value are told apart from live ones without touching memory. Called with
// the layer's one lock held, which the exports take (pdh.cpp).
#ifndef HAVLO_WINE_PDH_HANDLES_H
#define HAVLO_WINE_PDH_HANDLES_H

#include <windows.h>

enum HandleKind { HANDLE_KIND_FREE, HANDLE_KIND_QUERY, HANDLE_KIND_COUNTER };

// A new handle for object, of kind HANDLE_KIND_QUERY or
// HANDLE_KIND_COUNTER; null when memory ran out or the table is full.
HANDLE HandleCreate(void* object, int kind);

// The object of a live handle of this kind; null for any other value.
void* HandleObject(HANDLE handle, int kind);

// Frees the slot of a live handle; the handle is stale from then on.
void HandleRelease(HANDLE handle);

#endif
