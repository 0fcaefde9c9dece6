// The service host. See service.h.
//
// Sections, in the order a run goes through them: the status record;
// ServiceMain and the start-up; the control handler; the teardown.
#include "service/service.h"

#include "generator/gatherer.h"
#include "generator/generator.h"
#include "protocol/havlo_protocol.h"
#include "service/report_error.h"
#include "service/server.h"

HANDLE hShutdownEvent = nullptr;
HANDLE hStatusMutex = nullptr;
HANDLE hMailslot = INVALID_HANDLE_VALUE;
HANDLE hGathererThread = nullptr;

SERVICE_STATUS_HANDLE hServiceStatus = nullptr;

namespace {

// The status last reported, written only by ReportStatus.
SERVICE_STATUS ServiceStatus = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING,
                                SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0, 0, 0, 0};

// Set once the teardown has begun: controls are then no longer acted on.
volatile LONG StatusClosing = 0;
// Control handler calls in progress; the teardown closes the status lock
// only once none is.
volatile LONG HandlersInside = 0;
// A stop that came before hShutdownEvent existed.
volatile LONG StopRequested = 0;

// How often a control waiting for the status lock looks whether the
// teardown has begun.
const DWORD kHandlerRecheckMs = 100;

}  // namespace

// ---- The status record

/* see service.h */
void ReportStatus(DWORD state, DWORD exitCode, DWORD waitHint) {
  int pending = state != SERVICE_RUNNING && state != SERVICE_STOPPED;
  ServiceStatus.dwCheckPoint =
      pending && state == ServiceStatus.dwCurrentState ? ServiceStatus.dwCheckPoint + 1 : 0;
  ServiceStatus.dwCurrentState = state;
  ServiceStatus.dwWin32ExitCode = exitCode != 0 ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
  ServiceStatus.dwServiceSpecificExitCode = exitCode;
  ServiceStatus.dwWaitHint = waitHint;
  SetServiceStatus(hServiceStatus, &ServiceStatus);
}

namespace {

// The status as it stands, again: the answer to a control that changes
// nothing.
void ReportStatusAgain(void) { SetServiceStatus(hServiceStatus, &ServiceStatus); }

}  // namespace

// ---- ServiceMain and the start-up

/* see service.h */
void WINAPI ServiceMain(DWORD, LPSTR *) {
  hServiceStatus = RegisterServiceCtrlHandlerA(HAVLO_DISPATCHER_NAME, ServiceCtrlHandler);
  if (hServiceStatus == nullptr) {
    ReportError("RegisterServiceCtrlHandler");
    return;
  }
  ReportStatus(SERVICE_START_PENDING, 0, SERVICE_START_HINT_MS);
  DWORD failed = ServiceStart();
  if (failed == 0) {
    // Under the status lock: a stop that came during the start-up has
    // reported stop pending, which running must not follow.
    WaitForSingleObject(hStatusMutex, INFINITE);
    if (!InterlockedCompareExchange(&StopRequested, 0, 0)) ReportStatus(SERVICE_RUNNING, 0, 0);
    ReleaseMutex(hStatusMutex);
    failed = ServerLoop(hMailslot, hShutdownEvent);
  }
  ServiceStop(failed);
}

/* see service.h */
DWORD ServiceStart(void) {
  hShutdownEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (hShutdownEvent == nullptr) return ReportError("CreateEvent (hShutdownEvent)");
  if (InterlockedCompareExchange(&StopRequested, 0, 0)) SetEvent(hShutdownEvent);
  hStatusMutex = CreateMutexA(nullptr, FALSE, nullptr);
  if (hStatusMutex == nullptr) return ReportError("CreateMutex");
  hMailslot = MailslotCreate();
  if (hMailslot == INVALID_HANDLE_VALUE) return ReportError("CreateMailslot");
  hGathererThread = CreateThread(nullptr, 0, GathererThread, hShutdownEvent, 0, nullptr);
  if (hGathererThread == nullptr) return ReportError("CreateThread");
  return 0;
}

// ---- The control handler

namespace {

// Takes hStatusMutex, waiting as long as another control holds it; gives
// up (0) once the teardown has begun, which keeps the lock to the end.
int StatusLockTake(void) {
  for (;;) {
    if (InterlockedCompareExchange(&StatusClosing, 0, 0)) return 0;
    DWORD result = WaitForSingleObject(hStatusMutex, kHandlerRecheckMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return 1;
    if (result != WAIT_TIMEOUT) return 0;
  }
}

}  // namespace

/* see service.h */
void WINAPI ServiceCtrlHandler(DWORD control) {
  InterlockedIncrement(&HandlersInside);
  if (InterlockedCompareExchange(&StatusClosing, 0, 0)) {
    InterlockedDecrement(&HandlersInside);
    return;
  }
  int stopping = 0;
  // Before the start-up has made the lock there is nothing to serialise with.
  int locked = hStatusMutex != nullptr ? StatusLockTake() : 1;
  if (locked) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
      InterlockedExchange(&StopRequested, 1);
      if (hShutdownEvent != nullptr) SetEvent(hShutdownEvent);
      ReportStatus(SERVICE_STOP_PENDING, 0, SERVICE_STOP_HINT_MS);
      stopping = 1;
    } else {
      ReportStatusAgain();
    }
    if (hStatusMutex != nullptr) ReleaseMutex(hStatusMutex);
  }
  // A request waiting for output ends. Only now, with the status lock
  // released: waking the readers takes GeneratorLock, and no thread holds
  // both. The server loop sees the stop by itself.
  if (stopping) GeneratorStop();
  InterlockedDecrement(&HandlersInside);
}

// ---- The teardown

/* see service.h */
void ServiceStatusClose(void) {
  InterlockedExchange(&StatusClosing, 1);
  // A handler inside is at most kHandlerRecheckMs from noticing.
  while (InterlockedCompareExchange(&HandlersInside, 0, 0) != 0) Sleep(1);
}

namespace {

// Waits for the gatherer thread: with a report before each of at most 21
// steps when a stop is pending, silently for as long otherwise. Returns 1
// when it ended, 0 when it was given up on.
int GathererAwait(void) {
  int report = ServiceStatus.dwCurrentState == SERVICE_STOP_PENDING;
  for (DWORD step = 0; step < SERVICE_STOP_STEPS; step++) {
    if (report) ReportStatus(SERVICE_STOP_PENDING, 0, SERVICE_STOP_STEP_MS);
    if (WaitForSingleObject(hGathererThread, SERVICE_STOP_STEP_MS) != WAIT_TIMEOUT) return 1;
  }
  return 0;
}

void CloseIfPresent(HANDLE *handle) {
  if (*handle == nullptr) return;
  CloseHandle(*handle);
  *handle = nullptr;
}

}  // namespace

/* see service.h */
void ServiceStop(DWORD exitCode) {
  if (hStatusMutex != nullptr) WaitForSingleObject(hStatusMutex, INFINITE);
  ServiceStatusClose();
  int gathererEnded = 1;
  if (hGathererThread != nullptr) {
    gathererEnded = GathererAwait();
    CloseIfPresent(&hGathererThread);
  }
  if (hMailslot != INVALID_HANDLE_VALUE) {
    CloseHandle(hMailslot);
    hMailslot = INVALID_HANDLE_VALUE;
  }
  CloseIfPresent(&hStatusMutex);
  // A gatherer thread given up on still waits on it.
  if (gathererEnded) CloseIfPresent(&hShutdownEvent);

  ReportStatus(SERVICE_STOPPED, exitCode, 0);
}
