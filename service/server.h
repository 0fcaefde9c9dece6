// The mailslot request server: it runs on the service thread between the
// start-up and the teardown and answers one RandomRequest (see
// random_request.h) at a time, in the order the mailslot delivers them, by
// writing the requested bytes into the client's pipe.
#ifndef HAVLO_SERVICE_SERVER_H
#define HAVLO_SERVICE_SERVER_H

#include <windows.h>

// A write to a client that completes nothing for this long is abandoned,
// so that a client that never reads holds neither the server nor the stop.
#define WRITE_STALL_LIMIT_MS 2000
// How often a write in progress is looked at.
#define WRITE_WATCH_MS 250

// Creates the mailslot MAILSLOT_NAME: 16-byte messages, reads that wait
// forever, and an access list that lets Everyone write messages and gives
// local system and Administrators full control, nobody anything else.
// Returns the server handle, or INVALID_HANDLE_VALUE with the last error
// set (the mailslot is never created with a wider list).
HANDLE MailslotCreate(void);

// Reports running, then serves requests until hShutdownEvent is set;
// returns holding hStatusMutex. When a request and the stop are both
// pending, the stop wins and the request is not served.
void ServerLoop(void);

// Handles the read that has just completed; called only by ServerLoop.
// Checks the size and type, opens the named process, duplicates its pipe
// handle (write access only), takes nBytes from the reservoir and writes
// them; a request that fails a check is dropped, and every failed call is
// reported once. A request cut short by the stop gets nothing.
void ServeRequest(void);

// Makes a mailslot read that blocks end: writes a one-byte message into
// the service's own mailslot. The server never serves it; ServerLoop sees
// the stop first. Needed where the overlapped read is in fact synchronous
// (Wine); where it is not, the message is never looked at.
void ServerWake(void);

#endif
