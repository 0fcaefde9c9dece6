// The seed file's access list whose application can be made to fail, for
// the save's failure paths: the real code, with the public
// SeedFileRestrict in front.
#define SeedFileRestrict RealSeedFileRestrict
#include "generator/seed_file_access.cpp"
#undef SeedFileRestrict

#include "failing_seed_access.h"

int SeedFileRestrictFailures = 0;

int SeedFileRestrict(HANDLE file) {
  if (SeedFileRestrictFailures > 0) {
    SeedFileRestrictFailures--;
    return 0;
  }
  return RealSeedFileRestrict(file);
}
