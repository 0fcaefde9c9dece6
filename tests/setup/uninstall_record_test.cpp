// Taking the uninstall record apart, and the batch text that acts on it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "setup/uninstall_record.h"

TEST(UninstallRecord, AcceptsOnlyPathsBelowADriveRoot) {
  struct PathCase {
    const char *path;
    int usable;
  };
  const PathCase cases[] = {
      {"C:\\Tools", 1},        {"d:\\My Tools\\x", 1}, {"C:\\a%PATH%b", 1},
      {"", 0},                 {"Tools", 0},           {"\\Tools", 0},
      {"C:", 0},               {"C:\\", 0},            {"C:Tools", 0},
      {"\\\\server\\share", 0}, {"C:\\Tools\\", 0},     {"C:\\To\"ols", 0},
      {"1:\\Tools", 0},
      // A line break would start a command of its own in the batch file.
      {"C:\\Tools\r\necho INJECTED>C:\\injected.txt&rem ", 0},
      {"C:\\To\tols", 0},      {"C:\\To\x7fols", 0},  {"C:\\To\x1bols", 0},
      {"C:\\a<b", 0},           {"C:\\a>b", 0},         {"C:\\a|b", 0},
      {"C:\\a?b", 0},           {"C:\\a*b", 0},         {"C:/Tools", 0},
      {"C:\\a/b", 0},           {"C:\\a:b", 0},
      // Characters a name may hold, the batch's own metacharacters among them.
      {"C:\\T\xebst", 1},      {"C:\\a&b^c(d)!e", 1},  {"C:\\a b.c", 1},
  };
  for (const PathCase &c : cases) EXPECT_EQ(IsRecordedPathUsable(c.path), c.usable) << c.path;
  std::string longest = "C:\\" + std::string(RECORDED_FOLDER_LIMIT - 3, 'a');
  EXPECT_EQ(IsRecordedPathUsable(longest.c_str()), 1);
  EXPECT_EQ(IsRecordedPathUsable((longest + "a").c_str()), 0);
}

TEST(UninstallRecord, ReducesTheUninstallStringToTheQuotedPath) {
  struct StringCase {
    const char *recorded;
    int usable;
    const char *path;  // when usable
  };
  // Success only means that the text starts with a quote and has another one later. The pair of
  // quotes with nothing between them therefore succeeds with an empty path, which
  // IsRecordedPathUsable refuses.
  const StringCase cases[] = {
      {"\"C:\\Tools\\setup.exe\" /uninstall", 1, "C:\\Tools\\setup.exe"},
      {"\"C:\\My Tools\\setup.exe\" /uninstall", 1, "C:\\My Tools\\setup.exe"},
      {"\"C:\\Tools\\setup.exe\"", 1, "C:\\Tools\\setup.exe"},
      // Cut at the last quote, as the record is read back.
      {"\"C:\\Tools\\setup.exe\" /x\"", 1, "C:\\Tools\\setup.exe\" /x"},
      {"\"\"", 1, ""},
      {"", 0, ""},
      {"\"", 0, ""},
      {"\"C:\\Tools\\setup.exe /uninstall", 0, ""},
      {"C:\\Tools\\setup.exe\" /uninstall", 0, ""},
  };
  for (const StringCase &c : cases) {
    char text[300];
    // The reduction works in place, so each literal is copied to a writable buffer first.
    strcpy(text, c.recorded);
    EXPECT_EQ(ReduceUninstallString(text), c.usable) << c.recorded;
    // After a refusal the content of the buffer is left unchecked, and the empty path in those
    // rows is only a filler.
    if (c.usable) {
      EXPECT_STREQ(text, c.path) << c.recorded;
    }
  }
}

TEST(UninstallRecord, OnlyTheFoldersOwnSetupIsTheInstalledSetup) {
  struct SetupCase {
    const char *setupPath;
    const char *folder;
    int installed;
  };
  // The whole path must equal the folder, a backslash and setup.exe. The Tools2 rows catch a
  // comparison by prefix in either direction, and the .bak and .ex rows catch one that ignores
  // where the name ends.
  const SetupCase cases[] = {
      {"C:\\Tools\\setup.exe", "C:\\Tools", 1},
      {"C:\\Tools\\other.txt", "C:\\Tools", 0},
      {"C:\\setup.exe", "C:\\Tools", 0},
      {"C:\\Tools\\sub\\setup.exe", "C:\\Tools", 0},
      {"C:\\Tools2\\setup.exe", "C:\\Tools", 0},
      {"C:\\Tools\\setup.exe", "C:\\Tools2", 0},
      {"C:\\Tools\\setup.exe.bak", "C:\\Tools", 0},
      {"C:\\Tools\\setup.ex", "C:\\Tools", 0},
      {"C:\\Tools\\setup.exe\r\necho x", "C:\\Tools", 0},
      {"", "C:\\Tools", 0},
  };
  for (const SetupCase &c : cases) {
    EXPECT_EQ(IsInstalledSetupPath(c.setupPath, c.folder), c.installed) << c.setupPath;
  }
}

TEST(DeleteBatch, TriesABoundedNumberOfTimesWithEveryPercentDoubled) {
  struct BatchCase {
    const char *setupPath;
    const char *folder;
    unsigned tries, pauseSeconds;
    const char *text;
  };
  const BatchCase cases[] = {
      {"C:\\Tools\\setup.exe", "C:\\Tools", 120, 1,
       "set havlo_tries=0\r\n"
       ":Repeat\r\n"
       "del \"C:\\Tools\\setup.exe\"\r\n"
       "if not exist \"C:\\Tools\\setup.exe\" goto Removed\r\n"
       "set /a havlo_tries+=1\r\n"
       "if %havlo_tries% geq 120 goto End\r\n"
       "ping -n 2 127.0.0.1 >nul\r\n"
       "goto Repeat\r\n"
       ":Removed\r\n"
       "rmdir \"C:\\Tools\"\r\n"
       ":End\r\n"
       "del \"\\delhavlo.bat\"\r\n"},
      // No tries at all would never delete; one try and no pause is the least.
      {"D:\\a%PATH%b 100%\\setup.exe", "D:\\a%PATH%b 100%", 0, 0,
       "set havlo_tries=0\r\n"
       ":Repeat\r\n"
       "del \"D:\\a%%PATH%%b 100%%\\setup.exe\"\r\n"
       "if not exist \"D:\\a%%PATH%%b 100%%\\setup.exe\" goto Removed\r\n"
       "set /a havlo_tries+=1\r\n"
       "if %havlo_tries% geq 1 goto End\r\n"
       "ping -n 1 127.0.0.1 >nul\r\n"
       "goto Repeat\r\n"
       ":Removed\r\n"
       "rmdir \"D:\\a%%PATH%%b 100%%\"\r\n"
       ":End\r\n"
       "del \"\\delhavlo.bat\"\r\n"},
  };
  for (const BatchCase &c : cases) {
    char out[DELETE_BATCH_CAPACITY];
    EXPECT_EQ(FormatDeleteBatch(c.setupPath, c.folder, c.tries, c.pauseSeconds, out),
              strlen(c.text));
    EXPECT_STREQ(out, c.text);
  }
}

TEST(DeleteBatch, FitsTheLongestPathsAllPercentAndRefusesLongerOnes) {
  std::string folder = "C:\\" + std::string(RECORDED_FOLDER_LIMIT - 3, '%');
  std::string setup = folder + "\\" + std::string(9, '%');
  ASSERT_EQ(folder.size(), (size_t)RECORDED_FOLDER_LIMIT);
  ASSERT_EQ(setup.size(), (size_t)SETUP_PATH_LIMIT);
  char out[DELETE_BATCH_CAPACITY];
  size_t length = FormatDeleteBatch(setup.c_str(), folder.c_str(), 4000000000u, 4000000000u, out);
  EXPECT_GT(length, 2 * (2 * setup.size() + folder.size()));
  EXPECT_EQ(strlen(out), length);
  EXPECT_NE(strstr(out, "geq 4000000000 goto End"), nullptr);
  EXPECT_EQ(FormatDeleteBatch((setup + "%").c_str(), "C:\\Tools", 1, 1, out), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(FormatDeleteBatch("C:\\Tools\\setup.exe", (folder + "%").c_str(), 1, 1, out), 0u);
  EXPECT_STREQ(out, "");
}

// Both uninstall strings of the longest folder fit the room the record is
// read with, and read back as the folder's own setup.
TEST(UninstallRecord, LongestUninstallStringFitsItsCapacity) {
  std::string folder = "C:\\" + std::string(RECORDED_FOLDER_LIMIT - 3, 'a');
  for (int quiet = 0; quiet <= 1; quiet++) {
    SCOPED_TRACE(quiet);
    char out[UNINSTALL_STRING_CAPACITY + 16];
    memset(out, 'x', sizeof out);
    size_t length = FormatUninstallString(folder.c_str(), quiet, out);
    std::string expected =
        "\"" + folder + "\\setup.exe\" /uninstall" + (quiet ? " /quiet" : "");
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(length, expected.size());
    EXPECT_LT(length, (size_t)UNINSTALL_STRING_CAPACITY);
    if (quiet) {
      EXPECT_EQ(length + 1, (size_t)UNINSTALL_STRING_CAPACITY);
    }
    ASSERT_EQ(ReduceUninstallString(out), 1);
    EXPECT_EQ(IsInstalledSetupPath(out, folder.c_str()), 1);
  }
  char out[UNINSTALL_STRING_CAPACITY];
  EXPECT_EQ(FormatUninstallString((folder + "a").c_str(), 1, out), 0u);
  EXPECT_STREQ(out, "");
}
