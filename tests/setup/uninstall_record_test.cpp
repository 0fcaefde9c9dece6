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
  };
  for (const PathCase &c : cases) EXPECT_EQ(IsRecordedPathUsable(c.path), c.usable) << c.path;
  std::string longest = "C:\\" + std::string(257, 'a');
  EXPECT_EQ(IsRecordedPathUsable(longest.c_str()), 1);
  EXPECT_EQ(IsRecordedPathUsable((longest + "a").c_str()), 0);
}

TEST(UninstallRecord, ReducesTheUninstallStringToTheQuotedPath) {
  struct StringCase {
    const char *recorded;
    int usable;
    const char *path;  // when usable
  };
  const StringCase cases[] = {
      {"\"C:\\Tools\\setup.exe\" /uninstall", 1, "C:\\Tools\\setup.exe"},
      {"\"C:\\My Tools\\setup.exe\" /uninstall", 1, "C:\\My Tools\\setup.exe"},
      {"\"C:\\Tools\\setup.exe\"", 1, "C:\\Tools\\setup.exe"},
      // Cut at the last quote, as the record is read back.
      {"\"C:\\Tools\\setup.exe\" /x\"", 0, ""},
      {"", 0, ""},
      {"\"", 0, ""},
      {"\"\"", 0, ""},
      {"\"C:\\Tools\\setup.exe /uninstall", 0, ""},
      {"C:\\Tools\\setup.exe\" /uninstall", 0, ""},
      {"\"setup.exe\" /uninstall", 0, ""},
      {"\"C:\\\" /uninstall", 0, ""},
  };
  for (const StringCase &c : cases) {
    char text[300];
    strcpy(text, c.recorded);
    EXPECT_EQ(ReduceUninstallString(text), c.usable) << c.recorded;
    if (c.usable) {
      EXPECT_STREQ(text, c.path) << c.recorded;
    }
  }
}

TEST(DeleteBatch, HasItsFiveLinesWithEveryPercentDoubled) {
  struct BatchCase {
    const char *setupPath;
    const char *folder;
    const char *text;
  };
  const BatchCase cases[] = {
      {"C:\\Tools\\setup.exe", "C:\\Tools",
       ":Repeat\r\n"
       "del \"C:\\Tools\\setup.exe\"\r\n"
       "if exist \"C:\\Tools\\setup.exe\" goto Repeat\r\n"
       "rmdir \"C:\\Tools\"\r\n"
       "del \"\\delhavlo.bat\"\r\n"},
      {"D:\\a%PATH%b 100%\\setup.exe", "D:\\a%PATH%b 100%",
       ":Repeat\r\n"
       "del \"D:\\a%%PATH%%b 100%%\\setup.exe\"\r\n"
       "if exist \"D:\\a%%PATH%%b 100%%\\setup.exe\" goto Repeat\r\n"
       "rmdir \"D:\\a%%PATH%%b 100%%\"\r\n"
       "del \"\\delhavlo.bat\"\r\n"},
  };
  for (const BatchCase &c : cases) {
    char out[DELETE_BATCH_CAPACITY];
    EXPECT_EQ(FormatDeleteBatch(c.setupPath, c.folder, out), strlen(c.text));
    EXPECT_STREQ(out, c.text);
  }
}

TEST(DeleteBatch, FitsTheLongestPathsAllPercentAndRefusesLongerOnes) {
  std::string longest = "C:\\" + std::string(257, '%');
  char out[DELETE_BATCH_CAPACITY];
  size_t length = FormatDeleteBatch(longest.c_str(), longest.c_str(), out);
  EXPECT_GT(length, 3 * 2 * longest.size());
  EXPECT_EQ(strlen(out), length);
  std::string tooLong = longest + "%";
  EXPECT_EQ(FormatDeleteBatch(tooLong.c_str(), "C:\\Tools", out), 0u);
  EXPECT_STREQ(out, "");
}
