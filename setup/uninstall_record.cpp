/* see uninstall_record.h */
#include "setup/uninstall_record.h"

#include <stdio.h>
#include <string.h>

namespace {

// Whether c may stand in a path after its drive ("X:"): no control
// character and none that the platform refuses in a name. A '/' would be
// read as a separator, so the text would not be the path's full form.
int MayStandInPath(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return 0;
  return strchr("<>\"|?*/:", c) == nullptr;
}

}  // namespace

/* see uninstall_record.h */
int IsRecordedPathUsable(const char *path) {
  size_t length = strlen(path);
  char drive = path[0];
  int isLetter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  if (!isLetter || path[1] != ':' || path[2] != '\\') return 0;
  if (length <= 3 || length > RECORDED_FOLDER_LIMIT) return 0;
  if (path[length - 1] == '\\') return 0;
  for (size_t i = 2; i < length; i++) {
    if (!MayStandInPath((unsigned char)path[i])) return 0;
  }
  return 1;
}

/* see uninstall_record.h */
int ReduceUninstallString(char *text) {
  if (text[0] != '"') return 0;
  char *closing = strrchr(text + 1, '"');
  if (closing == nullptr) return 0;
  size_t length = (size_t)(closing - (text + 1));
  memmove(text, text + 1, length);
  text[length] = 0;
  return 1;
}

/* see uninstall_record.h */
int IsInstalledSetupPath(const char *setupPath, const char *folder) {
  static const char name[] = "\\setup.exe";
  size_t length = strlen(folder);
  return strncmp(setupPath, folder, length) == 0 && strcmp(setupPath + length, name) == 0;
}

namespace {

// Appends text as it stands; returns the new length.
size_t AppendPlain(char *out, size_t length, const char *text) {
  size_t n = strlen(text);
  memcpy(out + length, text, n + 1);
  return length + n;
}

// Appends path between double quotes, each '%' doubled.
size_t AppendQuoted(char *out, size_t length, const char *path) {
  out[length++] = '"';
  for (const char *c = path; *c; c++) {
    if (*c == '%') out[length++] = '%';
    out[length++] = *c;
  }
  out[length++] = '"';
  out[length] = 0;
  return length;
}

}  // namespace

/* see uninstall_record.h */
size_t FormatUninstallString(const char *folder, int quiet, char *out) {
  out[0] = 0;
  if (strlen(folder) > RECORDED_FOLDER_LIMIT) return 0;
  int length = snprintf(out, UNINSTALL_STRING_CAPACITY, "\"%s\\setup.exe\" /uninstall%s", folder,
                        quiet ? " /quiet" : "");
  return (size_t)length;
}

/* see uninstall_record.h */
size_t FormatDeleteBatch(const char *setupPath, const char *folder, unsigned tries,
                         unsigned pauseSeconds, char *out) {
  out[0] = 0;
  if (strlen(setupPath) > SETUP_PATH_LIMIT || strlen(folder) > RECORDED_FOLDER_LIMIT) return 0;
  if (tries == 0) tries = 1;
  // ping waits a second between echoes, so one more echo than seconds.
  char counting[192];
  snprintf(counting, sizeof counting,
           " goto Removed\r\nset /a havlo_tries+=1\r\nif %%havlo_tries%% geq %u goto End\r\n"
           "ping -n %u 127.0.0.1 >nul\r\ngoto Repeat\r\n:Removed\r\nrmdir ",
           tries, pauseSeconds + 1);
  size_t n = 0;
  n = AppendPlain(out, n, "set havlo_tries=0\r\n:Repeat\r\ndel ");
  n = AppendQuoted(out, n, setupPath);
  n = AppendPlain(out, n, "\r\nif not exist ");
  n = AppendQuoted(out, n, setupPath);
  n = AppendPlain(out, n, counting);
  n = AppendQuoted(out, n, folder);
  n = AppendPlain(out, n, "\r\n:End\r\ndel ");
  n = AppendQuoted(out, n, DELETE_BATCH_NAME);
  n = AppendPlain(out, n, "\r\n");
  return n;
}
