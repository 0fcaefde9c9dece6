// The default installation folder on the drive of the Windows directory.
#include <gtest/gtest.h>

#include "setup/setup_state.h"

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
