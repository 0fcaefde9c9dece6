/* see setup_log.h */
#include "setup/setup_log.h"

#include <windows.h>

#include <stdarg.h>

namespace {

// wsprintfA's own output limit, and the line's CR LF.
const int kLineCapacity = 1024 + 2;

HANDLE LogFile = INVALID_HANDLE_VALUE;

}  // namespace

/* see setup_log.h */
int OpenSetupLog(const char *path) {
  CloseSetupLog();
  LogFile = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return LogFile != INVALID_HANDLE_VALUE;
}

/* see setup_log.h */
void SetupLog(const char *format, ...) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  char line[kLineCapacity];
  va_list arguments;
  va_start(arguments, format);
  int length = wvsprintfA(line, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  line[length++] = '\r';
  line[length++] = '\n';
  DWORD written = 0;
  WriteFile(LogFile, line, (DWORD)length, &written, nullptr);
}

/* see setup_log.h */
void CloseSetupLog(void) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(LogFile);
  LogFile = INVALID_HANDLE_VALUE;
}
