/* see command_line.h */
#include "setup/command_line.h"

#include <stdio.h>
#include <string.h>

namespace {

int IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Whether text begins with name (lower case), compared without regard to case.
int StartsWithName(const char *text, const char *name) {
  for (; *name != 0; text++, name++) {
    if (Lower(*text) != *name) return 0;
  }
  return 1;
}

// The word at cursor, up to the next blank, into out (capacity bytes, cut
// to fit), for a message.
void CopyWord(const char *cursor, char *out, size_t capacity) {
  size_t length = 0;
  while (cursor[length] != 0 && !IsBlank(cursor[length])) length++;
  if (length >= capacity) length = capacity - 1;
  memcpy(out, cursor, length);
  out[length] = 0;
}

// Whether the text at *cursor is word (any case) followed by a blank or
// the end; moves the cursor past it when it is.
int TakeWord(const char **cursor, const char *word) {
  size_t length = strlen(word);
  if (!StartsWithName(*cursor, word)) return 0;
  char next = (*cursor)[length];
  if (next != 0 && !IsBlank(next)) return 0;
  *cursor += length;
  return 1;
}

// Reads the value that starts at start into value (SWITCH_VALUE_CAPACITY).
// Returns the text after it, or null when it is not usable (no closing
// quote, empty, too long, or not followed by a blank or the end).
const char *ReadValue(const char *start, char *value) {
  const char *end;
  const char *after;
  if (*start == '"') {
    start++;
    end = strchr(start, '"');
    if (end == nullptr) return nullptr;
    after = end + 1;
  } else {
    end = start;
    while (*end != 0 && !IsBlank(*end)) end++;
    after = end;
  }
  if (*after != 0 && !IsBlank(*after)) return nullptr;
  size_t length = (size_t)(end - start);
  if (length == 0 || length >= SWITCH_VALUE_CAPACITY) return nullptr;
  memcpy(value, start, length);
  value[length] = 0;
  return after;
}

// Fails the parse with a reason about the word at cursor.
int Refuse(SetupCommand *command, const char *format, const char *cursor) {
  char word[64];
  CopyWord(cursor, word, sizeof word);
  snprintf(command->error, sizeof command->error, format, word);
  return 0;
}

// A switch that stands alone, and where its flag is kept.
struct FlagSwitch {
  const char *name;
  int SetupCommand::*flag;
};

const FlagSwitch kFlags[] = {
    {"/uninstall", &SetupCommand::uninstall},
    {"/quiet", &SetupCommand::quiet},
    {"/downgrade", &SetupCommand::downgrade},
};

// A switch with a value, and where its value is kept.
struct ValueSwitch {
  const char *name;
  char (SetupCommand::*value)[SWITCH_VALUE_CAPACITY];
};

const ValueSwitch kValues[] = {
    {"/dir=", &SetupCommand::folder},
    {"/log=", &SetupCommand::log},
};

// Takes the switch at *cursor into command. Returns 1, or 0 after Refuse.
int TakeSwitch(const char **cursor, SetupCommand *command) {
  for (const FlagSwitch &s : kFlags) {
    if (!TakeWord(cursor, s.name)) continue;
    if (command->*s.flag) return Refuse(command, "`%s' is given twice", *cursor - strlen(s.name));
    command->*s.flag = 1;
    return 1;
  }
  for (const ValueSwitch &s : kValues) {
    if (!StartsWithName(*cursor, s.name)) continue;
    char *value = command->*s.value;
    if (value[0] != 0) return Refuse(command, "`%s' is given twice", *cursor);
    const char *after = ReadValue(*cursor + strlen(s.name), value);
    if (after == nullptr) {
      value[0] = 0;
      return Refuse(command,
                    "`%s' has no usable value (a path of 1 to 260 characters, in double "
                    "quotes when it holds a blank, followed by a blank or the end)",
                    *cursor);
    }
    *cursor = after;
    return 1;
  }
  return Refuse(command, "`%s' is not a switch of setup", *cursor);
}

}  // namespace

/* see command_line.h */
int ParseSetupCommand(const char *tail, SetupCommand *command) {
  memset(command, 0, sizeof *command);
  const char *cursor = tail;
  for (;;) {
    while (IsBlank(*cursor)) cursor++;
    if (*cursor == 0) break;
    if (!TakeSwitch(&cursor, command)) return 0;
  }
  if (command->uninstall && command->folder[0] != 0) {
    snprintf(command->error, sizeof command->error, "`/dir=' does not go with `/uninstall'");
    return 0;
  }
  if (command->uninstall && command->downgrade) {
    snprintf(command->error, sizeof command->error, "`/downgrade' does not go with `/uninstall'");
    return 0;
  }
  return 1;
}

/* see command_line.h */
int FindLogSwitch(const char *tail, char *log) {
  log[0] = 0;
  for (const char *at = tail; *at != 0; at++) {
    if ((at != tail && !IsBlank(at[-1])) || !StartsWithName(at, "/log=")) continue;
    if (ReadValue(at + 5, log) != nullptr) return 1;
    log[0] = 0;
    return 0;
  }
  return 0;
}
