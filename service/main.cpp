// The program entry of havlo.exe: hands the main thread to the service
// control dispatcher, which runs ServiceCtrlHandler on it and returns once
// the service has stopped. Started any other way (from a shell), the
// connection fails: one debugger line, and the exit status is still 0.
#include <windows.h>

#include "protocol/havlo_protocol.h"
#include "service/report_error.h"
#include "service/service.h"

int main(void) {
  char name[] = HAVLO_DISPATCHER_NAME;
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) ReportError("StartServiceCtrlDispatcher");
  return 0;
}
