// The mailslot request server: it runs on the service thread between the
// start-up and the teardown and answers one RandomRequest (see
// havlo_protocol.h) at a time, in the order the mailslot delivers them, by
// writing the requested bytes into the client's pipe.
#ifndef HAVLO_SERVICE_SERVER_H
#define HAVLO_SERVICE_SERVER_H

#include <windows.h>

#include "protocol/havlo_protocol.h"

// A write to a client that completes nothing for this long is abandoned,
// so that a client that never reads holds neither the server nor the stop.
// A test build may set it.
#ifndef WRITE_STALL_LIMIT_MS
#define WRITE_STALL_LIMIT_MS 2000
#endif
// How often a write in progress is looked at.
#define WRITE_WATCH_MS 250
// How often a request that waits for output looks whether its pipe still
// has a reader.
#define SERVER_READER_CHECK_MS 250

// A mailslot read ends after this long without a message. Where the
// overlapped read is in fact synchronous (Wine), this is how the loop
// comes to see the stop: nothing a client does with the mailslot (holding
// it open under any share mode, filling its queue) can keep the stop from
// it, and the stop needs no message of its own.
#define SERVER_READ_TIMEOUT_MS 200
// A read that fails at its start is retried at once; after this many such
// failures in a row that took no message out of the queue, the next waits
// SERVER_READ_RETRY_MS (or for the stop).
#define SERVER_READ_FAILURES_AT_ONCE 8
#define SERVER_READ_RETRY_MS 50

// Creates the mailslot MAILSLOT_NAME: 16-byte messages, reads that end
// after SERVER_READ_TIMEOUT_MS, and an access list that lets Everyone write
// messages and gives local system and Administrators full control, nobody
// anything else. Returns the server handle, or INVALID_HANDLE_VALUE with
// the last error set (the mailslot is never created with a wider list).
HANDLE MailslotCreate(void);

// Serves the requests that arrive at mailslot (made by MailslotCreate)
// until stop (a manual-reset event) is set, then returns; it touches
// nothing of the service host's. When a request and the stop are both
// pending, the stop wins and the request is not served. A read that fails
// at its start (on Wine, a 0-byte message does that, and takes the message
// out of the queue) is reported as "ReadFile", once for a run of failures
// with the same code, and the next read follows; a read that ends without
// a message is not reported; a message that is not RANDOM_REQUEST_BYTES
// long is dropped. Returns 0 after the stop, or the error code of the
// object it could not make to serve with (reported once), at once.
DWORD ServerLoop(HANDLE mailslot, HANDLE stop);

// Answers one decoded request; called only by ServerLoop, on its thread.
// Checks the type, opens the named process, duplicates its handle (write
// access, and reading the pipe's attributes: its end and buffer size) and
// writes only where the requester reads: into the client end of a pipe
// (the write end of CreatePipe, or a named pipe's CreateFile end) whose
// server end, the reader, belongs to the process the request names, and
// never into a handle of the service's own process. Anything else (a
// socket, a mailslot, a file, a server end, a handle without
// FILE_READ_ATTRIBUTES, a process's connection to another process's pipe)
// is dropped with one line, "PipeOwner" with ERROR_BAD_PIPE when the
// handle is no client end of a pipe, ERROR_ACCESS_DENIED when its reader
// is another process, before anything is written. A request that passes
// takes nBytes from the reservoir while the pipe still has a reader and
// writes them; a request that fails a check is dropped, and every failed
// call is reported once. A request whose pipe has lost its
// reader takes nothing more from the reservoir ("WriteFile" with the
// pipe's error). A request cut short by the stop gets nothing; a write in
// progress when the stop comes is abandoned (its bytes are gone).
//
// The bytes go out in pieces, each written through an OVERLAPPED block
// with an event of the server's own, on synchronous and asynchronous
// handles alike, and over before the buffer is wiped and freed: a piece is
// what the pipe is known to take at once (its buffer less what this request
// has already put into it), else one byte, so that a piece waits only for
// the reader to take something and a reader that keeps reading gets every
// byte, whatever its buffer and pace.
void ServeRequest(const RandomRequest *request);

#endif
