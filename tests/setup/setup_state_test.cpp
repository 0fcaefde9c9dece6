// The default installation folder on the drive of the Windows directory,
// and the version resource.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/install_folder.h"
#include "setup/resource.h"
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

// The version resource of the installer, read from the test host, which
// carries the same resources.
TEST(SetupResources, VersionResourceNamesTheInstaller) {
  char program[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(NULL, program, sizeof program);
  ASSERT_TRUE(length > 0 && length < sizeof program);
  strcpy(strrchr(program, '\\') + 1, "dialog_host.exe");
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(program, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(program, 0, size, info.data()));

  VS_FIXEDFILEINFO *fixed = NULL;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &fixedSize));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

  const char *const expected[][2] = {
      {"FileDescription", "HAVLO Installation Tool"}, {"FileVersion", "1, 0, 0, 1"},
      {"InternalName", "setup"},          {"OriginalFilename", "setup.exe"},
      {"ProductName", "Setup"},           {"ProductVersion", "1, 0, 0, 1"},
  };
  for (const auto &entry : expected) {
    std::string query = std::string("\\StringFileInfo\\040904b0\\") + entry[0];
    char *value = NULL;
    UINT valueSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), (void **)&value, &valueSize))
        << entry[0];
    EXPECT_STREQ(value, entry[1]) << entry[0];
  }
}

// The folder rule keeps every installed file's path within 259 characters
// only while no name the installer writes into the folder is longer than
// the longest CopyList name.
TEST(Wow64FolderCopies, NoNameIsLongerThanTheLongestCopyListName) {
  size_t longest = 0;
  for (int i = 0; CopyList[i][0] != '\0'; i++) longest = std::max(longest, strlen(CopyList[i]));
  ASSERT_GT(longest, 0u);
  for (int i = 0; Wow64FolderCopies[i].source != nullptr; i++) {
    EXPECT_LE(strlen(Wow64FolderCopies[i].name), longest) << Wow64FolderCopies[i].name;
  }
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
