// The service host of havlo.exe: the program entry hands the main thread
// to the service control dispatcher; ServiceMain runs on the service
// thread: ServiceStart, then ServerLoop (server.h), then ServiceStop.
//
// Status reports of one run, in order (state, checkpoint, wait hint):
//   start-up begins            start pending  0        1000
//   start-up done              running        0        0
//   stop or shutdown control   stop pending   0        1000
//   teardown, per gatherer wait stop pending  1 to 21  500
//   end                        stopped        0        0
// A failed start-up goes straight to stopped with exit code 1066
// (ERROR_SERVICE_SPECIFIC_ERROR) and the failed step's error code.
#ifndef HAVLO_SERVICE_SERVICE_H
#define HAVLO_SERVICE_SERVICE_H

#include <windows.h>

#define SERVICE_START_HINT_MS 1000
#define SERVICE_STOP_HINT_MS 1000
// The teardown waits for the gatherer thread in at most SERVICE_STOP_STEPS
// steps of this length, each reported with the next checkpoint. A test
// build may set the length.
#ifndef SERVICE_STOP_STEP_MS
#define SERVICE_STOP_STEP_MS 500
#endif
#define SERVICE_STOP_STEPS 21

// The host's objects are its own (service.cpp): the stop event, the
// mailslot and the gatherer thread, made by ServiceStart and closed by
// ServiceStop, and the status record with the lock that serialises every
// change-and-report of it. The stop is that one manual-reset event, set
// once, and one flag for a stop that comes before the event exists.

// Reports the service's status: state, the wait hint, and exitCode (0, or
// the code of the step that failed, reported as
// ERROR_SERVICE_SPECIFIC_ERROR with it). The checkpoint is counted here:
// 0 at each change of state, one more at each further report of the same
// pending state; running and stopped always 0. Takes the status lock.
void ReportStatus(DWORD state, DWORD exitCode, DWORD waitHint);

// The service's entry routine; its arguments are ignored. Reports start
// pending, runs ServiceStart, reports running (unless a stop came first),
// hands the mailslot and the stop event to ServerLoop (server.h) and, once
// it returns (or the start-up failed), runs ServiceStop.
void WINAPI ServiceMain(DWORD argc, LPSTR *argv);

// Creates the stop event (set at once when a stop came before it), the
// mailslot, and starts the gatherer thread with the stop event as its
// parameter. Returns 0, or the error code of the step that failed
// (reported once); what exists by then is left for ServiceStop.
DWORD ServiceStart(void);

// The control handler, called on the main thread by the dispatcher. Stop
// and shutdown report stop pending and set the stop event (or, before it
// exists, the flag ServiceStart looks at) under the status lock, then,
// with the lock released, wake a request that waits for output; a stop
// while one is pending, and every other control, report the status
// unchanged; once stopped it does nothing. It holds the lock only while it
// reports, never waits for the teardown, and never waits on anything a
// client can hold.
void WINAPI ServiceCtrlHandler(DWORD control);

// The teardown, on the service thread, after the server loop or after a
// failed start-up: waits for the gatherer thread (at most 21 steps of
// 500 ms, reporting each while a stop is pending), closes what exists and
// reports stopped with exitCode (as ReportStatus takes it). A gatherer
// thread given up on keeps the stop event, which it still waits on, until
// the process ends. The stop flag is cleared last, so that the host can
// run again in the same process (a test's).
void ServiceStop(DWORD exitCode);

#endif
