// The support library's seed-file reader beside the product's save: a test
// that reads the seed file while the service saves it must not make the
// save fail (the service would then try again only a minute later).
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "generator/seed_file.h"
#include "tests/support/seed_file.h"

namespace {

TEST(SeedFileReader, AReadUnderWayLetsASaveThrough) {
  char directory[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(sizeof directory, directory));
  char path[SEED_FILE_PATH_CHARS], fresh[SEED_FILE_PATH_CHARS];
  ASSERT_LT(strlen(directory) + 20, sizeof path);
  strcpy(path, directory);
  strcat(path, "havlo-reader.dat");
  SeedFileNewPath(path, fresh);
  const std::vector<unsigned char> before(16, 0x11), after(16, 0x22);
  ASSERT_EQ(1, SeedFileSave(path, before.data()));

  HANDLE reading = SeedFileOpenShared(path);
  ASSERT_NE(INVALID_HANDLE_VALUE, reading);
  EXPECT_EQ(1, SeedFileSave(path, after.data())) << "the read made the save fail";
  CloseHandle(reading);
  EXPECT_EQ(after, SeedFileBytes(path));

  DeleteFileA(path);
  DeleteFileA(fresh);
}

}  // namespace
