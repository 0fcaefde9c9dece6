// A service of the setup tests' own, registered in place of havlo to drive
// the uninstaller's stop wait:
//
//   stop_wait_service pending   accepts the stop control, then stays stop
//                               pending with one checkpoint and a wait hint
//                               of STOP_WAIT_HINT_MS until the test sets
//                               the event "HavloTestServiceRelease"
//   stop_wait_service refuse    accepts no control: a stop request fails
//
// Either ends (stopped) once the release event is set, and by itself after
// SELF_RELEASE_MS, so that no test leaves it behind.
#include <windows.h>

#include <string.h>

#define STOP_WAIT_HINT_MS 5
#define SELF_RELEASE_MS 120000
#define RELEASE_EVENT "HavloTestServiceRelease"

namespace {

SERVICE_STATUS_HANDLE StatusHandle;
SERVICE_STATUS Status;
HANDLE StopRequested;
int AcceptsStop;

void Report(DWORD state, DWORD checkPoint, DWORD waitHint) {
  Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  Status.dwCurrentState = state;
  Status.dwControlsAccepted = (AcceptsStop && state == SERVICE_RUNNING) ? SERVICE_ACCEPT_STOP : 0;
  Status.dwWin32ExitCode = NO_ERROR;
  Status.dwCheckPoint = checkPoint;
  Status.dwWaitHint = waitHint;
  SetServiceStatus(StatusHandle, &Status);
}

DWORD WINAPI Handler(DWORD control, DWORD, void *, void *) {
  if (control == SERVICE_CONTROL_STOP && AcceptsStop) {
    Report(SERVICE_STOP_PENDING, 1, STOP_WAIT_HINT_MS);
    SetEvent(StopRequested);
    return NO_ERROR;
  }
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  return ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, char **) {
  StatusHandle = RegisterServiceCtrlHandlerExA("havlo", Handler, nullptr);
  if (!StatusHandle) return;
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, RELEASE_EVENT);
  StopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_RUNNING, 0, 0);
  WaitForSingleObject(release, SELF_RELEASE_MS);
  Report(SERVICE_STOPPED, 0, 0);
  CloseHandle(StopRequested);
  CloseHandle(release);
}

}  // namespace

int main(int argc, char **argv) {
  AcceptsStop = argc > 1 && strcmp(argv[1], "pending") == 0;
  char name[] = "havlo";
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
