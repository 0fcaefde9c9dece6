// The source table both sources feed through. See sources.h.
#include "generator/sources.h"

namespace {
int32_t SourceTable[3] = {0, 1, 2};
}  // namespace

/* see sources.h */
void SourceTableSet(const int32_t indexes[3]) {
  for (int i = 0; i < 3; i++) SourceTable[i] = indexes[i];
}

/* see sources.h */
int32_t SourceTableIndex(int32_t entry) { return SourceTable[entry]; }
