// How the service reports a failed operating-system call: one line on the
// debugger output, "[HAVLO] <operation> error = <code>\r\n", and nothing on
// a console or in the event log.
#ifndef HAVLO_SERVICE_REPORT_ERROR_H
#define HAVLO_SERVICE_REPORT_ERROR_H

#include <windows.h>

#define REPORT_ERROR_LINE_CHARS 1024

// Reads the calling thread's last-error code before anything else, writes
// the line for operation with it (at most 1024 characters) and returns the
// code.
DWORD ReportError(const char *operation);

#endif
