// A stand-in for the service, for the client library's tests in both
// processor trees: a mailslot of the service's name that the test reads
// the library's requests from, and answers them (or not) as the service
// does, through a duplicate of the pipe handle a request names. Run it
// only where the real service cannot run beside it (the lock of the
// service's name).
#ifndef HAVLO_TESTS_SUPPORT_STAND_IN_SERVICE_H
#define HAVLO_TESTS_SUPPORT_STAND_IN_SERVICE_H

#include <windows.h>

#include "protocol/havlo_protocol.h"

// A mailslot of the service's name whose reads give up after the settle
// bound, so that a request that never comes fails the case instead of
// holding it. Just after a stand-in has closed the last one, a client may
// still hold the name for a moment (under Wine a client's handle keeps
// it): tried again within the bound. INVALID_HANDLE_VALUE on failure.
HANDLE StandInOpen(void);

// The next request; 1 when one came.
int StandInTake(HANDLE mailslot, RandomRequest *request);

// The pipe handle the request names, duplicated as the service does; null
// when it is not open in the requesting process.
HANDLE StandInDuplicate(const RandomRequest &request);

// Writes count bytes (0x5A each, or those of bytes) into pipe in one
// synchronous write; 1 when all went in.
int StandInWrite(HANDLE pipe, DWORD count, const unsigned char *bytes = nullptr);

// Answers the request in full, as the service does: 1 when the handle it
// names is a pipe and every byte went in.
int StandInAnswer(const RandomRequest &request, const unsigned char *bytes = nullptr);

#endif
