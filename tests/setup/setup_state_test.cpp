// The default installation folder on the drive of the Windows directory,
// and the names the installer writes into the folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/install_folder.h"
#include "setup/resource.h"
#include "setup/setup_state.h"
#include "setup/uninstall_record.h"

struct DefaultPathCase {
  const char *windowsDir;
  const char *expected;  // "" when there is no default
};

TEST(DefaultInstallPath, KeepsTheDriveRootOfTheWindowsDirectory) {
  const DefaultPathCase cases[] = {
      {"C:\\WINNT", "C:\\Program Files\\HAVLO\\"},
      {"D:\\WINDOWS", "D:\\Program Files\\HAVLO\\"},
      {"e:\\w", "e:\\Program Files\\HAVLO\\"},
      {"C:\\", "C:\\Program Files\\HAVLO\\"},
  };
  for (const DefaultPathCase &c : cases) {
    char out[INSTALL_PATH_CAPACITY];
    EXPECT_EQ(FormatDefaultInstallPath(c.windowsDir, out), 1) << c.windowsDir;
    EXPECT_STREQ(out, c.expected) << c.windowsDir;
  }
}

TEST(DefaultInstallPath, NoDefaultWithoutADriveRoot) {
  // Unreadable (empty), shorter than "X:\", or not a drive path at all.
  const char *const windowsDirs[] = {"", "C", "C:", "C:WINDOWS", "\\\\server\\share\\windows",
                                     "1:\\WINDOWS", "\\WINDOWS"};
  for (const char *windowsDir : windowsDirs) {
    char out[INSTALL_PATH_CAPACITY];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(FormatDefaultInstallPath(windowsDir, out), 0) << windowsDir;
    EXPECT_STREQ(out, "") << windowsDir;
  }
}

// The folder rule keeps every installed file's path within the 259
// characters of the ANSI calls only while no name the installer writes into
// the folder is longer than the rule allows for.
TEST(CopyList, EveryInstalledPathInTheLongestFolderFitsTheAnsiCalls) {
  size_t longest = 0;
  for (int i = 0; CopyList[i][0] != '\0'; i++) longest = std::max(longest, strlen(CopyList[i]));
  EXPECT_EQ(strlen(LONGEST_INSTALLED_NAME), longest);
  EXPECT_LE(RECORDED_FOLDER_LIMIT + 1 + longest, 259u);
}

// The rule each refused folder breaks, as the folder dialog and /dir name
// it: a drive root alone is not a folder of its own but still a full path.
TEST(InstallFolder, NamesTheRuleARefusedFolderBreaks) {
  struct RefusalCase {
    const char *folder;
    unsigned refusal;
  };
  const RefusalCase cases[] = {
      {"C:\\Tools", 0},
      {"C:\\", IDS_DIR_NOT_FULL},
      {"C:", IDS_DIR_NOT_FULL},
      {"Tools", IDS_DIR_NOT_FULL},
      {"\\Tools", IDS_DIR_NOT_FULL},
      {"C:\\a|b", IDS_DIR_BAD_CHARACTER},
      {"C:\\Tools\\NUL", IDS_DIR_DEVICE_NAME},
      {"C:\\Tools\\.", IDS_UNUSABLE_DIR},
      {"C:\\Tools ", IDS_UNUSABLE_DIR},
  };
  for (const RefusalCase &c : cases) {
    EXPECT_EQ(InstallFolderRefusal(c.folder), c.refusal) << c.folder;
  }
  std::string tooLong = "C:\\" + std::string(245, 'a');
  EXPECT_EQ(InstallFolderRefusal(tooLong.c_str()), (unsigned)IDS_DIR_TOO_LONG);
}
