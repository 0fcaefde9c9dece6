// The debugger report. See report_error.h.
#include "service/report_error.h"

#include <stdio.h>

/* see report_error.h */
DWORD ReportError(const char *operation) {
  DWORD code = GetLastError();
  char line[REPORT_ERROR_LINE_CHARS];
  snprintf(line, sizeof line, "[HAVLO] %s error = %d\r\n", operation, (int)code);
  OutputDebugStringA(line);
  return code;
}
