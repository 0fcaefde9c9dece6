// What setup.exe makes of its command-line tail.
#include <gtest/gtest.h>

#include <string>

#include "setup/command_line.h"

TEST(SetupCommandLine, TakesTheSwitchesApart) {
  struct TailCase {
    const char *tail;
    int parsed;
    int uninstall, quiet, downgrade;
    const char *folder, *log;
  };
  const TailCase cases[] = {
      {"", 1, 0, 0, 0, "", ""},
      {"/quiet", 1, 0, 1, 0, "", ""},
      {"  /quiet  ", 1, 0, 1, 0, "", ""},
      {"/uninstall", 1, 1, 0, 0, "", ""},
      {"/uninstall ", 1, 1, 0, 0, "", ""},
      {"/uninstall /quiet", 1, 1, 1, 0, "", ""},
      {"/quiet /uninstall", 1, 1, 1, 0, "", ""},
      {"/quiet /dir=\"D:\\Tools\\HAVLO\"", 1, 0, 1, 0, "D:\\Tools\\HAVLO", ""},
      {"/dir=\"C:\\My Tools\" /quiet /log=\"C:\\a b.log\"", 1, 0, 1, 0, "C:\\My Tools",
       "C:\\a b.log"},
      {"/quiet /dir=C:\\Tools /log=x.log", 1, 0, 1, 0, "C:\\Tools", "x.log"},
      {"/uninstall /quiet /log=\"C:\\u.log\"", 1, 1, 1, 0, "", "C:\\u.log"},
      {"/quiet /downgrade", 1, 0, 1, 1, "", ""},
      // Names in any case; values as written.
      {"/QUIET /Dir=C:\\Tools /LOG=X.log", 1, 0, 1, 0, "C:\\Tools", "X.log"},
      {"/Uninstall /Quiet", 1, 1, 1, 0, "", ""},
      {"/DownGrade", 1, 0, 0, 1, "", ""},
      {"-uninstall", 0, 0, 0, 0, "", ""},
      {"uninstall", 0, 0, 0, 0, "", ""},
      {"/quiet /S", 0, 0, 0, 0, "", ""},
      {"/S", 0, 0, 0, 0, "", ""},
      {"/quiet=yes", 0, 0, 0, 0, "", ""},
      {"/quietly", 0, 0, 0, 0, "", ""},
      {"/quiet/uninstall", 0, 0, 0, 0, "", ""},
      {"/quiet /quiet", 0, 0, 0, 0, "", ""},
      {"/uninstall /uninstall", 0, 0, 0, 0, "", ""},
      {"/quiet /QUIET", 0, 0, 0, 0, "", ""},
      {"/quiet /dir=", 0, 0, 0, 0, "", ""},
      {"/quiet /dir=\"\"", 0, 0, 0, 0, "", ""},
      {"/quiet /dir=\"C:\\Tools", 0, 0, 0, 0, "", ""},
      {"/quiet /dir=\"C:\\Tools\"x", 0, 0, 0, 0, "", ""},
      {"/quiet /dir=\"C:\\a\"/log=x", 0, 0, 0, 0, "", ""},
      {"/quiet /dir=C:\\a /dir=C:\\b", 0, 0, 0, 0, "", ""},
      {"/quiet /log=a /log=b", 0, 0, 0, 0, "", ""},
      {"/uninstall /quiet /dir=C:\\Tools", 0, 0, 0, 0, "", ""},
      {"/uninstall /downgrade", 0, 0, 0, 0, "", ""},
  };
  for (const TailCase &c : cases) {
    SCOPED_TRACE(c.tail);
    SetupCommand command;
    ASSERT_EQ(ParseSetupCommand(c.tail, &command), c.parsed);
    if (!c.parsed) {
      EXPECT_NE(command.error[0], 0) << "a refusal says why";
      continue;
    }
    EXPECT_EQ(command.uninstall, c.uninstall);
    EXPECT_EQ(command.quiet, c.quiet);
    EXPECT_EQ(command.downgrade, c.downgrade);
    EXPECT_STREQ(command.folder, c.folder);
    EXPECT_STREQ(command.log, c.log);
  }
}

// The reason names the word that broke the tail.
TEST(SetupCommandLine, ARefusalNamesTheWord) {
  const char *const cases[][2] = {
      {"/quiet /S", "`/S'"},
      {"/quiet=yes", "`/quiet=yes'"},
      {"/uninstall /uninstall", "`/uninstall' is given twice"},
      {"/quiet /dir=\"C:\\a\"/log=x", "`/dir=\"C:\\a\"/log=x'"},
      {"/uninstall /dir=C:\\a", "`/dir=' does not go with `/uninstall'"},
  };
  for (const auto &c : cases) {
    SetupCommand command;
    ASSERT_EQ(ParseSetupCommand(c[0], &command), 0) << c[0];
    EXPECT_NE(std::string(command.error).find(c[1]), std::string::npos)
        << c[0] << ": " << command.error;
  }
}

TEST(SetupCommandLine, ValuesUpTo260Characters) {
  std::string longest(260, 'a');
  SetupCommand command;
  ASSERT_EQ(ParseSetupCommand(("/quiet /dir=\"" + longest + "\"").c_str(), &command), 1);
  EXPECT_EQ(std::string(command.folder), longest);
  EXPECT_EQ(ParseSetupCommand(("/quiet /log=" + longest + "a").c_str(), &command), 0);
}

// /log is found where the rest of the tail does not parse, so that the
// refusal can be logged where it was asked for.
TEST(SetupCommandLine, FindsTheLogInATailThatDoesNotParse) {
  struct LogCase {
    const char *tail;
    int found;
    const char *log;
  };
  const LogCase cases[] = {
      {"/quiet /S /log=\"C:\\a b.log\"", 1, "C:\\a b.log"},
      {"/LOG=x.log /bogus", 1, "x.log"},
      {"/dir=\"C:\\x /quiet /log=y.log", 1, "y.log"},
      {"/quiet", 0, ""},
      {"x/log=y.log", 0, ""},
      {"/log=", 0, ""},
      {"/log=\"C:\\a.log", 0, ""},
  };
  for (const LogCase &c : cases) {
    char log[SWITCH_VALUE_CAPACITY] = "unchanged";
    EXPECT_EQ(FindLogSwitch(c.tail, log), c.found) << c.tail;
    EXPECT_STREQ(log, c.log) << c.tail;
  }
}
