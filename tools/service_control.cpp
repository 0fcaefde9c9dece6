/* see service_control.h */
#include "tools/service_control.h"

#include "protocol/havlo_protocol.h"
#include "setup/service_registration.h"

namespace {

// Each operation opens the service manager and the service afresh, makes its request and closes
// its handles before returning, so no handle is kept between calls. The error code is fetched
// before any handle is closed, because closing can overwrite it. Errors that mean the service is
// already in the wanted condition become 0, so remove, start and stop can be repeated. Start and
// stop only make the request; HavloServiceAwait then polls through HavloServiceQuery until the
// state is reached.
const DWORD kPollMs = 10;

// Opens the service with the given rights; null with the error set.
SC_HANDLE ServiceOpen(DWORD rights, DWORD *error) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    *error = GetLastError();
    return nullptr;
  }
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, rights);
  *error = service == nullptr ? GetLastError() : 0;
  // The service handle stays valid without the manager handle it was opened through.
  CloseServiceHandle(manager);
  return service;
}

}  // namespace

/* see service_control.h */
DWORD HavloServiceInstall(const char *programPath) {
  SC_HANDLE manager =
      OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) return GetLastError();
  ServiceFailure failure;
  SC_HANDLE service = RegisterService(manager, programPath, SERVICE_ALL_ACCESS, &failure);
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr ? 0 : failure.error;
}

/* see service_control.h */
DWORD HavloServiceRemove(void) {
  DWORD error = 0;
  SC_HANDLE service = ServiceOpen(DELETE, &error);
  if (service == nullptr) return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
  if (!DeleteService(service)) error = GetLastError();
  CloseServiceHandle(service);
  return error == ERROR_SERVICE_MARKED_FOR_DELETE ? 0 : error;
}

/* see service_control.h */
DWORD HavloServiceStart(void) {
  DWORD error = 0;
  SC_HANDLE service = ServiceOpen(SERVICE_START, &error);
  if (service == nullptr) return error;
  if (!StartServiceA(service, 0, nullptr)) error = GetLastError();
  CloseServiceHandle(service);
  return error == ERROR_SERVICE_ALREADY_RUNNING ? 0 : error;
}

/* see service_control.h */
DWORD HavloServiceStop(SERVICE_STATUS *status) {
  DWORD error = 0;
  SC_HANDLE service = ServiceOpen(SERVICE_STOP, &error);
  if (service == nullptr) return error;
  SERVICE_STATUS local;
  // ControlService needs somewhere to store the status, so local takes it when the caller passes
  // null.
  if (!ControlService(service, SERVICE_CONTROL_STOP, status != nullptr ? status : &local)) {
    error = GetLastError();
  }
  CloseServiceHandle(service);
  return error == ERROR_SERVICE_NOT_ACTIVE ? 0 : error;
}

/* see service_control.h */
DWORD HavloServiceQuery(SERVICE_STATUS_PROCESS *status) {
  DWORD error = 0;
  SC_HANDLE service = ServiceOpen(SERVICE_QUERY_STATUS, &error);
  if (service == nullptr) return error;
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (LPBYTE)status, sizeof *status,
                            &needed)) {
    error = GetLastError();
  }
  CloseServiceHandle(service);
  return error;
}

/* see service_control.h */
int HavloServiceAwait(DWORD state, DWORD timeoutMs, SERVICE_STATUS_PROCESS *status) {
  DWORD started = GetTickCount();
  for (;;) {
    // A failed query counts as "not there yet" and is retried until the time is up.
    if (HavloServiceQuery(status) == 0 && status->dwCurrentState == state) return 1;
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Testing after the query gives a timeout of 0 one look at the state.
    if (GetTickCount() - started >= timeoutMs) return 0;
    Sleep(kPollMs);
  }
}
