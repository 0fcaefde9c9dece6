// The mailslot request server: it runs on the service thread between the
// start-up and the teardown, takes RandomRequests (see havlo_protocol.h) in
// the order the mailslot delivers them and answers them by writing the
// requested bytes into the clients' pipes, in turns.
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
// has a reader; also the longest a turn waits for output.
#define SERVER_READER_CHECK_MS 250

// The most bytes one turn hands to a request. A call of up to this many
// bytes (a key, a nonce, the usual 32-byte call) is answered in one turn,
// and a full reservoir (247 bytes) serves four turns before anyone waits
// for the gatherer; a request ahead of another keeps it waiting for no more
// than this many bytes of output (and their write) per turn.
#define SERVER_TURN_BYTES 64
// The most requests the server holds at once; the ones that come after
// wait in the mailslot, in their order, until one of these is over. It
// bounds what the service holds for clients (a handle and a turn's bytes
// each) and how many turns come between two of one request.
#define SERVER_REQUESTS_HELD 16
// While mailslot reads and turns keep completing without a wait, the stop
// event is looked at once this often rather than before every read; every
// wait names the stop itself.
#define SERVER_STOP_LOOK_MS 100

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
// nothing of the service host's. A read that fails at its start (on Wine,
// a 0-byte message does that, and takes the message out of the queue) is
// reported as "ReadFile", once for a run of failures with the same code,
// and the next read follows; a read that ends without a message is not
// reported; a message that is not RANDOM_REQUEST_BYTES long is dropped.
// Returns 0 after the stop, or the error code of the object it could not
// make to serve with (reported once), at once.
//
// Requests are taken in, in the mailslot's order, while fewer than
// SERVER_REQUESTS_HELD are held, each checked as RequestTakeIn says; the
// held ones are given turns in the order they came, one after another: a
// turn takes at most SERVER_TURN_BYTES of output for its request (what the
// reservoir holds; when it is empty and no turn of a whole round has moved
// anything, it waits up to SERVER_READER_CHECK_MS for the next block) and
// writes them as soon as they are in hand. Nothing is allocated for a
// request: the bytes in hand are one turn's, in the server's own table.
// The bytes of one request go out in the reservoir's order, and no byte
// goes to two requests. A request whose write completes nothing for
// WRITE_STALL_LIMIT_MS, or whose reader has gone, is dropped with one line;
// every request held when the stop is seen is dropped without one. A stop
// seen after a request was read and before it was taken in wins: that
// request is not served.
DWORD ServerLoop(HANDLE mailslot, HANDLE stop);

// Checks one decoded request and holds it for its turns; called only by
// ServerLoop, on its thread, while fewer than SERVER_REQUESTS_HELD are
// held. Checks the type, opens the named process, duplicates its handle
// (write access, and reading the pipe's attributes: its end and buffer
// size) and holds only a pipe where the requester reads: the client end of
// a pipe (the write end of CreatePipe, or a named pipe's CreateFile end)
// whose server end, the reader, belongs to the process the request names,
// and never a handle of the service's own process. Anything else (a
// socket, a mailslot, a file, a server end, a handle without
// FILE_READ_ATTRIBUTES, a process's connection to another process's pipe)
// is dropped with one line, "PipeOwner" with ERROR_BAD_PIPE when the
// handle is no client end of a pipe, ERROR_ACCESS_DENIED when its reader
// is another process, before anything is taken or written; every failed
// call is reported once. A count of zero or less asks for nothing: its
// request is over once checked, without a line. The process handle is
// held, with the duplicate, until the request is over.
//
// The bytes go out in pieces, each written through an OVERLAPPED block
// with an event of the server's own, on synchronous and asynchronous
// handles alike, and over before the turn ends: a piece is what the pipe
// is known to take at once (its buffer less what this request has already
// put into it), else one byte, so that a piece waits only for the reader
// to take something and a reader that keeps reading gets every byte,
// whatever its buffer and pace. A turn writes one piece.
void RequestTakeIn(const RandomRequest *request);

#endif
