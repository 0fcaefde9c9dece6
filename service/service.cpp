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

namespace {

// The objects of one run, made by ServiceStart and closed by ServiceStop;
// absent: null, or INVALID_HANDLE_VALUE for the mailslot.
HANDLE hShutdownEvent = nullptr;  // manual reset, set once by the stop control
HANDLE hMailslot = INVALID_HANDLE_VALUE;
HANDLE hGathererThread = nullptr;
SERVICE_STATUS_HANDLE hServiceStatus = nullptr;

// Serialises every change-and-report of the status record, and the stop
// event's creation with a stop control. A slim lock that needs no making
// and is never closed: a control that comes at any moment, also after the
// teardown, finds it.
SRWLOCK StatusLock = SRWLOCK_INIT;

// The status last reported, written only by ReportStatusLocked.
SERVICE_STATUS ServiceStatus = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING,
                                SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0, 0, 0, 0};

// A stop was asked for: set by the stop control, so that a stop that
// comes before the stop event exists is not lost. Under StatusLock.
int StopAsked = 0;

void StatusLockTake(void) { AcquireSRWLockExclusive(&StatusLock); }
void StatusLockRelease(void) { ReleaseSRWLockExclusive(&StatusLock); }

// ReportStatus with StatusLock held.
void ReportStatusLocked(DWORD state, DWORD exitCode, DWORD waitHint) {
  int pending = state != SERVICE_RUNNING && state != SERVICE_STOPPED;
  ServiceStatus.dwCheckPoint =
      pending && state == ServiceStatus.dwCurrentState ? ServiceStatus.dwCheckPoint + 1 : 0;
  ServiceStatus.dwCurrentState = state;
  ServiceStatus.dwWin32ExitCode = exitCode != 0 ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
  ServiceStatus.dwServiceSpecificExitCode = exitCode;
  ServiceStatus.dwWaitHint = waitHint;
  SetServiceStatus(hServiceStatus, &ServiceStatus);
}

// The status as it stands, again: the answer to a control that changes
// nothing. With StatusLock held.
void ReportStatusAgain(void) { SetServiceStatus(hServiceStatus, &ServiceStatus); }

}  // namespace

// ---- The status record

/* see service.h */
void ReportStatus(DWORD state, DWORD exitCode, DWORD waitHint) {
  StatusLockTake();
  ReportStatusLocked(state, exitCode, waitHint);
  StatusLockRelease();
}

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
    StatusLockTake();
    if (!StopAsked) ReportStatusLocked(SERVICE_RUNNING, 0, 0);
    StatusLockRelease();
    failed = ServerLoop(hMailslot, hShutdownEvent);
  }
  ServiceStop(failed);
}

/* see service.h */
DWORD ServiceStart(void) {
  // Made and, for a stop that came first, set under the status lock, so
  // that a stop control in between cannot be lost.
  StatusLockTake();
  hShutdownEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (hShutdownEvent != nullptr && StopAsked) SetEvent(hShutdownEvent);
  StatusLockRelease();
  if (hShutdownEvent == nullptr) return ReportError("CreateEvent (hShutdownEvent)");
  hMailslot = MailslotCreate();
  if (hMailslot == INVALID_HANDLE_VALUE) return ReportError("CreateMailslot");
  hGathererThread = CreateThread(nullptr, 0, GathererThread, hShutdownEvent, 0, nullptr);
  if (hGathererThread == nullptr) return ReportError("CreateThread");
  return 0;
}

// ---- The control handler

/* see service.h */
void WINAPI ServiceCtrlHandler(DWORD control) {
  int stopping = 0;
  StatusLockTake();
  DWORD state = ServiceStatus.dwCurrentState;
  int stop = control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN;
  if (state == SERVICE_STOPPED) {
    // After the teardown: nothing left to act on.
  } else if (stop && state != SERVICE_STOP_PENDING) {
    StopAsked = 1;
    if (hShutdownEvent != nullptr) SetEvent(hShutdownEvent);
    ReportStatusLocked(SERVICE_STOP_PENDING, 0, SERVICE_STOP_HINT_MS);
    stopping = 1;
  } else {
    // A second stop would otherwise count a checkpoint of the teardown's.
    ReportStatusAgain();
  }
  StatusLockRelease();
  // A request waiting for output ends. Only now, with the status lock
  // released: waking the readers takes the generator's lock, and no
  // thread holds both. The server loop sees the stop by itself.
  if (stopping) GeneratorStop();
}

// ---- The teardown

namespace {

// Waits for the gatherer thread: with a report before each of at most 21
// steps when a stop is pending, silently for as long otherwise. Returns 1
// when it ended, 0 when it was given up on.
int GathererAwait(void) {
  StatusLockTake();
  int report = ServiceStatus.dwCurrentState == SERVICE_STOP_PENDING;
  StatusLockRelease();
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
  int gathererEnded = 1;
  if (hGathererThread != nullptr) {
    gathererEnded = GathererAwait();
    CloseIfPresent(&hGathererThread);
  }
  if (hMailslot != INVALID_HANDLE_VALUE) {
    CloseHandle(hMailslot);
    hMailslot = INVALID_HANDLE_VALUE;
  }
  StatusLockTake();
  // A gatherer thread given up on still waits on it; a control from now on
  // finds it absent.
  if (gathererEnded) {
    CloseIfPresent(&hShutdownEvent);
  } else {
    hShutdownEvent = nullptr;
  }
  ReportStatusLocked(SERVICE_STOPPED, exitCode, 0);
  StopAsked = 0;
  StatusLockRelease();
}
