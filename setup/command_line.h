// What setup.exe is asked to do by its command-line tail. Platform-free, so
// that both trees test it.
#ifndef HAVLO_SETUP_COMMAND_LINE_H
#define HAVLO_SETUP_COMMAND_LINE_H

// Room for the value of /dir or /log: a path of at most 260 characters and
// its terminator.
#define SWITCH_VALUE_CAPACITY 261

struct SetupCommand {
  int uninstall;                       // "/uninstall"
  int quiet;                           // "/quiet"
  char folder[SWITCH_VALUE_CAPACITY];  // "/dir=", empty when not given
  char log[SWITCH_VALUE_CAPACITY];     // "/log=", empty when not given
};

// Takes the tail apart into switches separated by blanks: "/uninstall",
// "/quiet", "/dir=VALUE" and "/log=VALUE", written in lower case, each at
// most once, in any order. A VALUE is either everything between a double
// quote right after '=' and the next double quote, or the text up to the
// next blank; it may not be empty nor longer than 260 characters. /dir does
// not go with /uninstall (the uninstaller takes the folder from the
// record). Returns 1 and fills command when the whole tail is such
// switches (an empty tail included); 0 otherwise, command then unspecified.
int ParseSetupCommand(const char *tail, SetupCommand *command);

// Whether the tail asks for a run without windows: it holds "/quiet" as a
// word of its own, whether or not the rest of it parses. A tail that asks
// for one but does not parse must fail without a window rather than open
// the licence dialog in front of nobody.
int AsksForQuietRun(const char *tail);

#endif
