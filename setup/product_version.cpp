/* see product_version.h */
#include "setup/product_version.h"

#include <stdio.h>

/* see product_version.h */
int ParseProductVersion(const char *text, unsigned long long *version) {
  *version = 0;
  const char *cursor = text;
  for (int part = 0; part < 4; part++) {
    if (part > 0 && *cursor++ != '.') return 0;
    if (*cursor < '0' || *cursor > '9') return 0;
    unsigned long value = 0;
    int digits = 0;
    while (*cursor >= '0' && *cursor <= '9') {
      value = value * 10 + (unsigned long)(*cursor++ - '0');
      if (++digits > 5 || value > 0xffff) return 0;
    }
    *version = (*version << 16) | value;
  }
  return *cursor == 0;
}

/* see product_version.h */
unsigned long long ProductVersionOf(unsigned long high, unsigned long low) {
  return ((unsigned long long)(high & 0xffffffffUL) << 32) | (low & 0xffffffffUL);
}

/* see product_version.h */
void FormatProductVersion(unsigned long long version, char *out) {
  snprintf(out, PRODUCT_VERSION_TEXT_CAPACITY, "%u.%u.%u.%u", (unsigned)(version >> 48) & 0xffff,
           (unsigned)(version >> 32) & 0xffff, (unsigned)(version >> 16) & 0xffff,
           (unsigned)version & 0xffff);
}
