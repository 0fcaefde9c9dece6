// The service host of havlo.exe: the program entry hands the main thread
// to the service control dispatcher; ServiceMain runs on the service
// thread: ServiceStart, then ServerLoop (server.h), then ServiceStop.
//
// Status reports of one run, in order (state, checkpoint, wait hint):
//   start-up begins            start pending  0        1000
//   start-up done (ServerLoop) running        0        0
//   stop or shutdown control   stop pending   0        1000
//   teardown, per gatherer wait stop pending  0 to 20  500
//   end                        stopped        0        0
// A failed start-up goes straight to stopped with exit code 1066
// (ERROR_SERVICE_SPECIFIC_ERROR) and the failed step's error code.
#ifndef HAVLO_SERVICE_SERVICE_H
#define HAVLO_SERVICE_SERVICE_H

#include <windows.h>

#define SERVICE_START_HINT_MS 1000
#define SERVICE_STOP_HINT_MS 1000
// The teardown waits for the gatherer thread in steps of this length,
// reporting checkpoints 0 to SERVICE_STOP_LAST_CHECKPOINT.
#define SERVICE_STOP_STEP_MS 500
#define SERVICE_STOP_LAST_CHECKPOINT 20

// The process-wide objects, created by ServiceStart in this order and
// closed by ServiceStop; absent: null, or INVALID_HANDLE_VALUE for the
// mailslot.
extern HANDLE hShutdownEvent;   // manual reset, set once by the stop control
extern HANDLE hStatusMutex;     // serialises a control's change-and-report
                                // with the teardown
extern HANDLE hAsyncEvent;      // automatic reset, the mailslot read's event
extern HANDLE hMailslot;
extern HANDLE hGathererThread;

extern SERVICE_STATUS ServiceStatus;
extern SERVICE_STATUS_HANDLE hServiceStatus;

// Reports ServiceStatus whole through hServiceStatus.
void ReportStatus(void);

// The service's entry routine; its arguments are ignored.
void WINAPI ServiceMain(DWORD argc, LPSTR *argv);

// Creates the process-wide objects and starts the gatherer thread, after
// the start-pending report. Returns 0, or the error code of the step that
// failed (reported once); what exists by then is left for ServiceStop.
DWORD ServiceStart(void);

// The control handler, called on the main thread by the dispatcher. Stop
// and shutdown report stop pending and set hShutdownEvent under
// hStatusMutex, then, with the lock released, wake a request that waits
// for output; every other control reports the status unchanged. Once the
// teardown has begun it does nothing. It never waits without bound, and
// never on anything a client can hold.
void WINAPI ServiceCtrlHandler(DWORD control);

// The teardown, on the service thread, after the server loop (holding
// hStatusMutex) or after a failed start-up: waits for the gatherer thread
// (at most 21 steps of 500 ms, reporting each), closes what exists and
// reports stopped. A gatherer thread given up on keeps hShutdownEvent,
// which it still waits on, until the process ends.
void ServiceStop(void);

// Marks the start of the teardown, with hStatusMutex held: controls that
// arrive from now on are not acted on. Returns once no control handler
// is inside, so that the teardown may close the lock.
void ServiceStatusClose(void);

#endif
