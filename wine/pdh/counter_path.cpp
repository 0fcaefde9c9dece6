// Counter paths. See counter_path.h.
#include "wine/pdh/counter_path.h"

#include <pdhmsg.h>
#include <stdio.h>
#include <string.h>

namespace {

// Cuts a trailing "#n" off an instance name and returns n, or 0 when there
// is none.
int SplitInstanceIndex(char* instance) {
  // Only the last '#' counts: "a#3#4" becomes "a#3" with index 4. A name that begins with its only
  // '#', or ends in '#', is left whole.
  char* mark = strrchr(instance, '#');
  if (!mark || mark == instance || mark[1] == 0) return 0;
  long long index = 0;
  for (const char* digit = mark + 1; *digit; digit++) {
    // The name is cut only after every character has proved to be a digit, so "a#b" keeps its '#'
    // and returns 0.
    if (*digit < '0' || *digit > '9') return 0;
    // Digits stop being added once the value reaches 0x7FFFFFFF, so a long run of them cannot
    // overflow; the return clamps to that value.
    if (index < 0x7FFFFFFF) index = index * 10 + (*digit - '0');
  }
  *mark = 0;
  return index < 0x7FFFFFFF ? (int)index : 0x7FFFFFFF;
}

int CopyPiece(char* target, size_t size, const char* start, const char* end) {
  size_t length = (size_t)(end - start);
  // A length equal to size is refused too, since the terminator needs the last place.
  if (length == 0 || length >= size) return 0;
  memcpy(target, start, length);
  target[length] = 0;
  return 1;
}

}  // namespace

/* see counter_path.h */
int CounterPathParse(const char* path, ParsedPath* parsed) {
  parsed->machine[0] = 0;
  parsed->hasInstance = 0;
  parsed->occurrence = 0;
  const char* p = path;
  if (p[0] == '\\' && p[1] == '\\') {
    const char* end = strchr(p + 2, '\\');
    if (!end || !CopyPiece(parsed->machine, sizeof parsed->machine, p + 2, end)) return 0;
    // The backslash that ends the machine name is also the one that begins the object, so p stays
    // on it.
    p = end;
  }
  if (*p != '\\') return 0;
  p++;
  const char* objectEnd = p;
  while (*objectEnd && *objectEnd != '(' && *objectEnd != '\\') objectEnd++;
  if (!CopyPiece(parsed->object, sizeof parsed->object, p, objectEnd)) return 0;
  const char* counterStart;
  if (*objectEnd == '(') {
    const char* close = nullptr;
    // Advancing by one after each match leaves close on the last ")\". In "\Process(a)\x)\ID
    // Process" the instance is therefore "a)\x".
    for (const char* q = objectEnd; (q = strstr(q, ")\\")) != nullptr; q++) close = q;
    if (!close || !CopyPiece(parsed->instance, sizeof parsed->instance, objectEnd + 1, close)) {
      return 0;
    }
    parsed->hasInstance = 1;
    parsed->occurrence = SplitInstanceIndex(parsed->instance);
    // Skips both characters of ")\".
    counterStart = close + 2;
  } else if (*objectEnd == '\\') {
    counterStart = objectEnd + 1;
  } else {
    return 0;
  }
  return CopyPiece(parsed->counter, sizeof parsed->counter, counterStart,
                   counterStart + strlen(counterStart));
}

/* see counter_path.h */
PDH_STATUS CounterPathMake(const PDH_COUNTER_PATH_ELEMENTS_A* e, char* buffer, DWORD* size) {
  char index[16] = "";
  if (e->szInstanceName && e->dwInstanceIndex != 0 && e->dwInstanceIndex != (DWORD)-1) {
    snprintf(index, sizeof index, "#%lu", (unsigned long)e->dwInstanceIndex);
  }
  const char* machine = e->szMachineName && *e->szMachineName ? e->szMachineName : nullptr;
  // The path needs two leading backslashes, which are added only when the caller's machine name
  // lacks them.
  const char* machinePrefix = machine && strncmp(machine, "\\\\", 2) != 0 ? "\\\\" : "";
  const char* parent = e->szInstanceName && e->szParentInstance ? e->szParentInstance : nullptr;
  // The pieces in order; null ones are left out.
  const char* pieces[] = {
      machine ? machinePrefix : nullptr, machine, "\\", e->szObjectName,
      e->szInstanceName ? "(" : nullptr, parent, parent ? "/" : nullptr, e->szInstanceName,
      e->szInstanceName ? index : nullptr, e->szInstanceName ? ")" : nullptr, "\\",
      e->szCounterName};
  // Starts at 1 for the terminator. "\Process(svchost#2)\ID Process" has 30 characters, so need is
  // 31.
  DWORD need = 1;
  for (const char* piece : pieces) need += piece ? (DWORD)strlen(piece) : 0;
  if (!buffer || *size < need) {
    *size = need;
    return PDH_MORE_DATA;
  }
  char* out = buffer;
  for (const char* piece : pieces) {
    if (!piece) continue;
    size_t length = strlen(piece);
    memcpy(out, piece, length);
    out += length;
  }
  *out = 0;
  *size = need;
  return ERROR_SUCCESS;
}

/* see counter_path.h */
PDH_STATUS LocalMachineCheck(const char* machine) {
  if (!machine || !*machine) return ERROR_SUCCESS;
  while (*machine == '\\') machine++;
  if (strcmp(machine, ".") == 0) return ERROR_SUCCESS;
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = sizeof name;
  // The name is compared after its leading backslashes were skipped. If the computer name cannot
  // be read, a named machine counts as foreign.
  if (GetComputerNameA(name, &length) && _stricmp(name, machine) == 0) return ERROR_SUCCESS;
  return PDH_CSTATUS_NO_MACHINE;
}
