// Instance names as PDH compares them: without regard to case, so that
// "svchost" and "SVCHOST" are one name and the second is "#1". The case of
// every ANSI character is folded to its upper-case form in the invariant
// locale; the fold gives a total order in which exactly the names that
// PDH takes for one name are equal. Used by the counter source; the
// project's performance-data layer has its own rule (wine/pdh/instance_case.h),
// and a test holds the two against each other.
#ifndef HAVLO_GENERATOR_INSTANCE_NAMES_H
#define HAVLO_GENERATOR_INSTANCE_NAMES_H

#include <windows.h>

// The upper-case form of one ANSI character (itself when it has none).
inline unsigned char InstanceNameFold(unsigned char c) {
  static unsigned char table[256];
  static volatile LONG made = 0;
  if (!made) {
    unsigned char folded[256];
    for (int i = 0; i < 256; i++) {
      char in = (char)i, out = (char)i;
      folded[i] = (unsigned char)i;
      if (i != 0 && LCMapStringA(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) == 1) {
        folded[i] = (unsigned char)out;
      }
    }
    // Every thread that races here computes the same table.
    for (int i = 0; i < 256; i++) table[i] = folded[i];
    InterlockedExchange(&made, 1);
  }
  return table[c];
}

// Below 0, 0 or above 0 as a sorts before, with or after b.
inline int InstanceNameCompare(const char *a, const char *b) {
  for (;; a++, b++) {
    unsigned char x = InstanceNameFold((unsigned char)*a), y = InstanceNameFold((unsigned char)*b);
    if (x != y || x == 0) return (int)x - (int)y;
  }
}

// A hash of the name that equal names share.
inline unsigned InstanceNameHash(const char *name) {
  unsigned hash = 2166136261u;
  for (; *name; name++) hash = (hash ^ InstanceNameFold((unsigned char)*name)) * 16777619u;
  return hash;
}

#endif
