/* see command_line.h */
#include "setup/command_line.h"

#include <string.h>

namespace {

const char kQuiet[] = "/quiet";

int IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether text at *cursor begins with word followed by a blank or the end;
// moves the cursor past the word when it does.
int TakeWord(const char **cursor, const char *word) {
  size_t length = strlen(word);
  if (strncmp(*cursor, word, length) != 0) return 0;
  char next = (*cursor)[length];
  if (next != 0 && !IsBlank(next)) return 0;
  *cursor += length;
  return 1;
}

// Takes "name=VALUE" at *cursor into value (SWITCH_VALUE_CAPACITY). Returns
// 1 when the switch is there and its value is usable, -1 when the switch is
// there but its value is not, 0 when the text is another switch.
int TakeValue(const char **cursor, const char *name, char *value) {
  size_t nameLength = strlen(name);
  if (strncmp(*cursor, name, nameLength) != 0) return 0;
  const char *start = *cursor + nameLength;
  const char *end;
  const char *after;
  if (*start == '"') {
    start++;
    end = strchr(start, '"');
    if (end == nullptr) return -1;
    after = end + 1;
  } else {
    end = start;
    while (*end != 0 && !IsBlank(*end)) end++;
    after = end;
  }
  if (*after != 0 && !IsBlank(*after)) return -1;
  size_t length = (size_t)(end - start);
  if (length == 0 || length >= SWITCH_VALUE_CAPACITY) return -1;
  memcpy(value, start, length);
  value[length] = 0;
  *cursor = after;
  return 1;
}

}  // namespace

/* see command_line.h */
int ParseSetupCommand(const char *tail, SetupCommand *command) {
  memset(command, 0, sizeof *command);
  const char *cursor = tail;
  for (;;) {
    while (IsBlank(*cursor)) cursor++;
    if (*cursor == 0) break;
    if (TakeWord(&cursor, "/uninstall")) {
      if (command->uninstall) return 0;
      command->uninstall = 1;
      continue;
    }
    if (TakeWord(&cursor, kQuiet)) {
      if (command->quiet) return 0;
      command->quiet = 1;
      continue;
    }
    int taken = command->folder[0] == 0 ? TakeValue(&cursor, "/dir=", command->folder) : 0;
    if (taken < 0) return 0;
    if (taken > 0) continue;
    taken = command->log[0] == 0 ? TakeValue(&cursor, "/log=", command->log) : 0;
    if (taken <= 0) return 0;
  }
  return !(command->uninstall && command->folder[0] != 0);
}

/* see command_line.h */
int AsksForQuietRun(const char *tail) {
  size_t length = sizeof kQuiet - 1;
  for (const char *at = strstr(tail, kQuiet); at != nullptr; at = strstr(at + 1, kQuiet)) {
    int startsWord = at == tail || IsBlank(at[-1]);
    char next = at[length];
    if (startsWord && (next == 0 || IsBlank(next))) return 1;
  }
  return 0;
}
