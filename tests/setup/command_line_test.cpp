// What setup.exe makes of its command-line tail.
#include <gtest/gtest.h>

#include <string>

#include "setup/command_line.h"

TEST(SetupCommandLine, TakesTheSwitchesApart) {
  struct TailCase {
    const char *tail;
    int parsed;
    int uninstall, quiet;
    const char *folder, *log;
  };
  const TailCase cases[] = {
      {"", 1, 0, 0, "", ""},
      {"/quiet", 1, 0, 1, "", ""},
      {"  /quiet  ", 1, 0, 1, "", ""},
      {"/uninstall /quiet", 1, 1, 1, "", ""},
      {"/quiet /uninstall", 1, 1, 1, "", ""},
      {"/quiet /dir=\"D:\\Tools\\HAVLO\"", 1, 0, 1, "D:\\Tools\\HAVLO", ""},
      {"/dir=\"C:\\My Tools\" /quiet /log=\"C:\\a b.log\"", 1, 0, 1, "C:\\My Tools", "C:\\a b.log"},
      {"/quiet /dir=C:\\Tools /log=x.log", 1, 0, 1, "C:\\Tools", "x.log"},
      {"/uninstall /quiet /log=\"C:\\u.log\"", 1, 1, 1, "", "C:\\u.log"},
      // Today's interactive tails keep their meaning: not quiet.
      {"/uninstall ", 1, 1, 0, "", ""},
      {"/Uninstall", 0, 0, 0, "", ""},
      {"-uninstall", 0, 0, 0, "", ""},
      {"/Quiet", 0, 0, 0, "", ""},
      {"/quiet /S", 0, 0, 0, "", ""},
      {"/quietly", 0, 0, 0, "", ""},
      {"/quiet/uninstall", 0, 0, 0, "", ""},
      {"/quiet /quiet", 0, 0, 0, "", ""},
      {"/quiet /dir=", 0, 0, 0, "", ""},
      {"/quiet /dir=\"\"", 0, 0, 0, "", ""},
      {"/quiet /dir=\"C:\\Tools", 0, 0, 0, "", ""},
      {"/quiet /dir=\"C:\\Tools\"x", 0, 0, 0, "", ""},
      {"/quiet /dir=C:\\a /dir=C:\\b", 0, 0, 0, "", ""},
      {"/quiet /log=a /log=b", 0, 0, 0, "", ""},
      {"/uninstall /quiet /dir=C:\\Tools", 0, 0, 0, "", ""},
  };
  for (const TailCase &c : cases) {
    SCOPED_TRACE(c.tail);
    SetupCommand command;
    ASSERT_EQ(ParseSetupCommand(c.tail, &command), c.parsed);
    if (!c.parsed) continue;
    EXPECT_EQ(command.uninstall, c.uninstall);
    EXPECT_EQ(command.quiet, c.quiet);
    EXPECT_STREQ(command.folder, c.folder);
    EXPECT_STREQ(command.log, c.log);
  }
}

TEST(SetupCommandLine, ValuesUpTo260Characters) {
  std::string longest(260, 'a');
  SetupCommand command;
  ASSERT_EQ(ParseSetupCommand(("/quiet /dir=\"" + longest + "\"").c_str(), &command), 1);
  EXPECT_EQ(std::string(command.folder), longest);
  EXPECT_EQ(ParseSetupCommand(("/quiet /log=" + longest + "a").c_str(), &command), 0);
}

// A tail that asks for no window gets none, parsed or not.
TEST(SetupCommandLine, AQuietWordAsksForAQuietRun) {
  struct QuietCase {
    const char *tail;
    int quiet;
  };
  const QuietCase cases[] = {{"/quiet", 1},           {"/S /quiet", 1},     {"/quiet /bogus", 1},
                             {"/dir=\"x /quiet", 1},  {"", 0},              {"/quietly", 0},
                             {"x/quiet", 0},          {"/Quiet", 0},        {"/uninstall", 0}};
  for (const QuietCase &c : cases) EXPECT_EQ(AsksForQuietRun(c.tail), c.quiet) << c.tail;
}
