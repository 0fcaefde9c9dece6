// Lists of names. See name_list.h.
#include "wine/pdh/name_list.h"

#include <string.h>

/* see name_list.h */
void NameListAdd(NameList* list, const char* name) {
  DWORD length = (DWORD)strlen(name) + 1;
  if (list->buffer && list->need + length <= list->capacity) {
    memcpy(list->buffer + list->need, name, length);
  }
  // Counted even when the copy was skipped: need then exceeds capacity, so no shorter name that
  // follows is written either.
  list->need += length;
}

/* see name_list.h */
int NameListEnd(NameList* list) {
  if (list->need == 0) NameListAdd(list, "");
  if (list->buffer && list->need + 1 <= list->capacity) list->buffer[list->need] = 0;
  // Names "ab" and "c" end at 3 + 2 + 1 = 6.
  list->need += 1;
  return list->buffer != nullptr && list->need <= list->capacity;
}
