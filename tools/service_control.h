// Registering and driving the havlo service from outside: what the run
// script's helper and the service tests do with the service manager.
// Each operation returns 0 or the failed call's error code, as the
// platform's calls report them; HavloServiceAwait, a question rather than
// an operation, answers 1 or 0.
#ifndef HAVLO_TOOLS_SERVICE_CONTROL_H
#define HAVLO_TOOLS_SERVICE_CONTROL_H

#include <windows.h>

// Registers the service "havlo" with the given program path as setup does
// (RegisterService, setup/service_registration.h), or brings an existing
// registration to exactly that. Returns 0 or the failed call's code.
DWORD HavloServiceInstall(const char *programPath);

// Deletes the registration; 0 also when there was none.
DWORD HavloServiceRemove(void);

// Asks for a start; 0 also when it runs already. Returns without waiting.
DWORD HavloServiceStart(void);

// Asks for a stop (0 also when it is stopped already) and, with status
// not null, stores the status that the stop control returned.
DWORD HavloServiceStop(SERVICE_STATUS *status);

// The current status, with the process id; 0 or the failed call's code
// (ERROR_SERVICE_DOES_NOT_EXIST when not registered).
DWORD HavloServiceQuery(SERVICE_STATUS_PROCESS *status);

// Polls every 10 ms until the state is the given one, at most timeoutMs.
// Returns 1 when it got there, else 0; status holds the last one seen.
int HavloServiceAwait(DWORD state, DWORD timeoutMs, SERVICE_STATUS_PROCESS *status);

#endif
