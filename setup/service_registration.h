// The service "havlo" as the service manager keeps it: the one
// registration that setup makes, and that the tools and the tests make
// through it.
#ifndef HAVLO_SETUP_SERVICE_REGISTRATION_H
#define HAVLO_SETUP_SERVICE_REGISTRATION_H

#include <windows.h>

// The call that failed, and its code.
struct ServiceFailure {
  const char *call;  // e.g. "StartServiceA"; null when nothing failed
  DWORD error;       // its last-error code, or the service's exit code
};

// The service's failure actions: restarted after the first, the second
// and any later failure after these delays, the count of failures reset
// after a day without one.
#define SERVICE_FIRST_RESTART_MS 5000
#define SERVICE_SECOND_RESTART_MS 60000
#define SERVICE_LATER_RESTART_MS 600000
#define SERVICE_FAILURE_RESET_SECONDS 86400

// Registers program as the service "havlo" with manager (opened with
// SC_MANAGER_CREATE_SERVICE): own process, automatic start, normal error
// control, local system, display name HAVLO_DISPLAY_NAME, no load-order
// group nor dependencies; creates it, or when it exists reconfigures it
// (ChangeServiceConfigA) to exactly that. Then gives it the description
// HAVLO_SERVICE_DESCRIPTION and the failure actions above, neither of which
// decides the outcome. Returns the service, opened with access (which
// includes SERVICE_CHANGE_CONFIG), for the caller to close; null when it
// could be neither created nor reconfigured, *failure then naming the call
// that failed and its code.
SC_HANDLE RegisterService(SC_HANDLE manager, const char *program, DWORD access,
                          ServiceFailure *failure);

#endif
