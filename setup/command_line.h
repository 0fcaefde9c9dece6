// What setup.exe is asked to do by its command-line tail. Platform-free, so
// that both trees test it.
#ifndef HAVLO_SETUP_COMMAND_LINE_H
#define HAVLO_SETUP_COMMAND_LINE_H

// Room for the value of /dir or /log: a path of at most 260 characters and
// its terminator.
#define SWITCH_VALUE_CAPACITY 261

// Room for the reason a tail does not parse, which names the offending
// word (cut to fit).
#define COMMAND_ERROR_CAPACITY 128

struct SetupCommand {
  int uninstall;                       // "/uninstall"
  int quiet;                           // "/quiet"
  int downgrade;                       // "/downgrade"
  char folder[SWITCH_VALUE_CAPACITY];  // "/dir=", empty when not given
  char log[SWITCH_VALUE_CAPACITY];     // "/log=", empty when not given
  char error[COMMAND_ERROR_CAPACITY];  // why the tail does not parse
};

// Takes the tail apart into switches separated by blanks: "/uninstall",
// "/quiet", "/downgrade", "/dir=VALUE" and "/log=VALUE", their names
// matched without regard to case, each at most once, in any order. A VALUE
// is either everything between a double quote right after '=' and the next
// double quote, or the text up to the next blank; it may not be empty nor
// longer than 260 characters, and a blank or the end follows it. /dir and
// /downgrade do not go with /uninstall (the uninstaller takes the folder
// from the record). Returns 1 and fills command when the whole tail is such
// switches (an empty tail included); 0 otherwise, with command->error
// saying why in a sentence that names the word, and the other fields
// unspecified.
int ParseSetupCommand(const char *tail, SetupCommand *command);

// The value of the tail's first word that begins with "/log=" (any case),
// into log (SWITCH_VALUE_CAPACITY), read as ParseSetupCommand reads it but
// whether or not the rest of the tail parses, so that a tail that does not
// parse can still be logged where it asks. Returns 1 when there is such a
// word with a usable value; 0 otherwise, log then empty.
int FindLogSwitch(const char *tail, char *log);

#endif
