/* see service_end.h */
#include "tests/support/service_end.h"

#include <windows.h>

#include "protocol/havlo_protocol.h"
#include "tests/support/bounds.h"
#include "tests/support/wait.h"

namespace {

// The service's status; 0 or the failed call's error code.
DWORD Query(SC_HANDLE service, SERVICE_STATUS_PROCESS *status) {
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (LPBYTE)status, sizeof *status,
                            &needed)) {
    return GetLastError();
  }
  return 0;
}

// Kills the process and waits for it to end; 1 when it has.
int Kill(DWORD processId) {
  // TerminateProcess needs the first right, the wait for the end the second.
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // gone already
  TerminateProcess(process, 1);
  int ended = WaitForSingleObject(process, TEST_SETTLE_MS) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace

int TestServiceEnd(void) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 0;
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_STOP | SERVICE_QUERY_STATUS);
  // The error code is read before any other call can replace it. An unregistered service counts as
  // ended; any other failure to open it gives 0.
  int ended = service == nullptr && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  if (service != nullptr) {
    SERVICE_STATUS_PROCESS status = {};
    SERVICE_STATUS asked;
    // The result is not looked at, since a service that is already stopped refuses the request;
    // the status polled below decides.
    ControlService(service, SERVICE_CONTROL_STOP, &asked);
    // A failed query counts as not stopped yet, so it is tried again until the time is up.
    ended = WaitUntil([&] {
      return Query(service, &status) == 0 && status.dwCurrentState == SERVICE_STOPPED;
    }, TEST_SETTLE_MS, 10);
    // The process id comes from the last successful query. It is 0 if none succeeded, and then
    // there is nothing to kill.
    if (!ended && status.dwProcessId != 0) ended = Kill(status.dwProcessId);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return ended;
}
