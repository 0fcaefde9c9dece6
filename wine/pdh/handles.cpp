// The handle table. See handles.h.
#include "wine/pdh/handles.h"

#include <stdlib.h>
#include <string.h>

namespace {

// A handle is a slot number (low 20 bits, plus 1) and the slot's
// generation (high 12 bits, never 0).
const unsigned kSlotBits = 20;
// The mask is also the largest slot count, because index + 1 must fit in the low 20 bits.
const unsigned kSlotMask = (1u << kSlotBits) - 1;

struct Slot {
  void* object;
  int kind;
  unsigned generation;
};
// The table may move when HandleCreate grows it, so a Slot pointer must not be kept across that
// call. No free slot lies below gSlotFreeHint.
Slot* gSlots;
unsigned gSlotCount;
unsigned gSlotFreeHint;

}  // namespace

/* see handles.h */
HANDLE HandleCreate(void* object, int kind) {
  unsigned index = gSlotFreeHint;
  while (index < gSlotCount && gSlots[index].kind != HANDLE_KIND_FREE) index++;
  if (index == gSlotCount) {
    if (gSlotCount == kSlotMask) return nullptr;
    unsigned grown = gSlotCount ? gSlotCount * 2 : 256;
    // Doubling from 256 would reach 1048576, one more than the low bits can name, so it stops at
    // 1048575.
    if (grown > kSlotMask) grown = kSlotMask;
    Slot* slots = (Slot*)realloc(gSlots, grown * sizeof(Slot));
    if (!slots) return nullptr;
    // Zeroed slots are free, since HANDLE_KIND_FREE is 0.
    memset(slots + gSlotCount, 0, (grown - gSlotCount) * sizeof(Slot));
    gSlots = slots;
    gSlotCount = grown;
  }
  Slot* slot = &gSlots[index];
  slot->generation = (slot->generation + 1) & 0xFFF;
  // Generation 0 is skipped on wrap, so a plain small number is never a live handle. The first
  // handle of slot 0 is 0x100001.
  if (slot->generation == 0) slot->generation = 1;
  slot->object = object;
  slot->kind = kind;
  gSlotFreeHint = index + 1;
  return (HANDLE)(UINT_PTR)((slot->generation << kSlotBits) | (index + 1));
}

/* see handles.h */
void* HandleObject(HANDLE handle, int kind) {
  UINT_PTR value = (UINT_PTR)handle;
  unsigned index = (unsigned)(value & kSlotMask);
  if (index == 0 || index > gSlotCount) return nullptr;
  Slot* slot = &gSlots[index - 1];
  if (slot->kind != kind || slot->generation != (unsigned)(value >> kSlotBits)) return nullptr;
  return slot->object;
}

/* see handles.h */
void HandleRelease(HANDLE handle) {
  unsigned index = (unsigned)((UINT_PTR)handle & kSlotMask) - 1;
  // The generation stays, so that the next HandleCreate on this slot moves on from it and the old
  // handle no longer matches.
  gSlots[index].kind = HANDLE_KIND_FREE;
  gSlots[index].object = nullptr;
  if (index < gSlotFreeHint) gSlotFreeHint = index;
}
