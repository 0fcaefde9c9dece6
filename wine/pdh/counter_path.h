// Counter paths, "[\\machine]\object[(instance)]\counter", taken apart and
// put together, and the machine that a path or an enumeration names.
// Touches no state of the layer.
#ifndef HAVLO_WINE_PDH_COUNTER_PATH_H
#define HAVLO_WINE_PDH_COUNTER_PATH_H

#include <windows.h>
#include <pdh.h>

// The pieces of a counter path, each copied out with its terminator.
struct ParsedPath {
  char machine[MAX_PATH];  // "" when the path names none
  char object[PDH_MAX_COUNTER_NAME];
  char instance[PDH_MAX_INSTANCE_NAME];  // without its "#n"
  char counter[PDH_MAX_COUNTER_NAME];
  int hasInstance;
  // The n of a trailing "#n" (decimal digits only), 0 without one; an
  // index beyond any instance count is kept as a large value that matches
  // no instance.
  int occurrence;
};

// Takes the path apart: 1, or 0 when it is not of the form above or a
// piece is empty or too long. The instance runs to the last ")\", so that
// instance names may hold parentheses.
int CounterPathParse(const char* path, ParsedPath* parsed);

// PdhMakeCounterPathA's work once its arguments are checked (object and
// counter names present): the path of the elements, with "#n" for an
// instance index other than 0 and -1, sized in characters with its
// terminator. PDH_MORE_DATA with the need in *size and nothing written
// when buffer is null or too small; else ERROR_SUCCESS with *size the
// length used.
PDH_STATUS CounterPathMake(const PDH_COUNTER_PATH_ELEMENTS_A* elements, char* buffer,
                           DWORD* size);

// Live data only, and only this machine: ERROR_SUCCESS for null, "", ".",
// "\\." or this machine's name (with or without "\\", in any case), else
// PDH_CSTATUS_NO_MACHINE.
PDH_STATUS LocalMachineCheck(const char* machine);

#endif
