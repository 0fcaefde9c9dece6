// A PDH list of names under construction: names appended as long as they
// fit the caller's buffer, the need in characters counted either way, and
// the list ended with its empty name.
#ifndef HAVLO_WINE_PDH_NAME_LIST_H
#define HAVLO_WINE_PDH_NAME_LIST_H

#include <windows.h>

struct NameList {
  char* buffer;  // null: size only
  DWORD capacity;
  DWORD need;
};

// Appends name with its terminator if it fits; counts it either way.
void NameListAdd(NameList* list, const char* name);

// Ends the list with its empty name; 1 if it all fit. A list without names
// is two characters, as PDH reports the empty list of an object whose
// instances have all gone.
int NameListEnd(NameList* list);

#endif
