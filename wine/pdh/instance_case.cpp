// Instance names compared as PDH compares them. See instance_case.h.
#include "wine/pdh/instance_case.h"

#include <windows.h>

namespace {

INIT_ONCE gClassesOnce = INIT_ONCE_STATIC_INIT;
// For each ANSI character, the smallest character that the ordinal
// comparison without case takes for the same one.
unsigned char gClasses[256];

BOOL CALLBACK MakeClasses(PINIT_ONCE, PVOID, PVOID*) {
  WCHAR wide[256];
  for (int i = 0; i < 256; i++) {
    char c = (char)i;
    if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &wide[i], 1) != 1) wide[i] = (WCHAR)i;
  }
  for (int i = 0; i < 256; i++) {
    int first = i;
    for (int j = 1; j < i && first == i; j++) {
      if (CompareStringOrdinal(&wide[i], 1, &wide[j], 1, TRUE) == CSTR_EQUAL) first = j;
    }
    gClasses[i] = (unsigned char)first;
  }
  return TRUE;
}

const unsigned char* Classes() {
  InitOnceExecuteOnce(&gClassesOnce, MakeClasses, nullptr, nullptr);
  return gClasses;
}

}  // namespace

/* see instance_case.h */
int InstanceCaseEqual(const char* a, const char* b) {
  const unsigned char* classes = Classes();
  for (;; a++, b++) {
    unsigned char x = classes[(unsigned char)*a], y = classes[(unsigned char)*b];
    if (x != y) return 0;
    if (x == 0) return 1;
  }
}

/* see instance_case.h */
unsigned InstanceCaseHash(const char* name) {
  const unsigned char* classes = Classes();
  unsigned hash = 2166136261u;
  for (; *name; name++) hash = (hash ^ classes[(unsigned char)*name]) * 16777619u;
  return hash;
}
