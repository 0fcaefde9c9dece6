// What the service tests share: the service "havlo" registered in the
// prefix with the program just built, the debugger lines of its process
// captured through DBWIN, and requests written by hand.
#ifndef HAVLO_TESTS_SERVICE_SERVICE_FIXTURE_H
#define HAVLO_TESTS_SERVICE_SERVICE_FIXTURE_H

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/bounds.h"
#include "tests/support/process.h"
#include "tests/support/seed_file.h"
#include "tests/support/wait.h"
// The bytes that request_client's queued command asks for the slow reader
// that keeps the server busy: one taken every 250 ms, so that the server
// is still writing them seconds after the client says "busy".
#define QUEUED_BUSY_BYTES 24

// The stop must be complete within the teardown's 21 steps of 500 ms.
#define TEST_STOP_BOUND_MS 11000
// A process id and a request that the service always answers with one
// "OpenProcess" line: the marker that everything before it is done.
#define TEST_NO_SUCH_PROCESS 0xFFFFFFF0u

// Copies the program into the system directory when it differs (stopping
// the service for that) and registers the service with it. 0 or an error.
DWORD ServiceInstallFresh(void);
// Starts the service if needed and waits until it runs; 1 on success.
int ServiceRunning(void);
// Stops the service if needed and waits (at most timeoutMs) until it is
// stopped; status holds the last status seen. 1 on success.
int ServiceStopped(DWORD timeoutMs, SERVICE_STATUS_PROCESS *status);
// The service program's process id while it runs, else 0.
DWORD ServiceProcessId(void);

// DBWIN capture of every debugger line in the prefix, from Start on.
void DebugCaptureStart(void);
// The lines of process pid (0: of any process) that start with "[HAVLO]", CR LF removed,
// less the health tests' lines (of the machine's timing, not of a request).
std::vector<std::string> DebugLines(DWORD pid);
void DebugClear(void);
// Waits until a captured line of pid starts with prefix; 1 if it came.
int DebugAwait(DWORD pid, const char *prefix, DWORD timeoutMs);

// A pipe whose read end the test reads and whose write end it names.
struct TestPipe {
  HANDLE readEnd;
  HANDLE writeEnd;
};
TestPipe PipeOpen(DWORD size);
void PipeClose(TestPipe *pipe);

// A connected pair of TCP sockets on the loopback (SOCKET values, or
// INVALID_SOCKET's value when the pair could not be made): a request names
// the first, the second would see what was written into it.
struct SocketPair {
  UINT_PTR named;
  UINT_PTR peer;
};
SocketPair SocketPairOpen(void);
// Bytes that came to the pair's peer.
unsigned long SocketPairArrived(const SocketPair &pair);
void SocketPairClose(SocketPair *pair);

// The mailslot that SendMessageBytes, SendRequest and RequestInto write
// into: the service's (MAILSLOT_NAME) unless a test serves the requests
// from one of its own.
void RequestMailslotSet(const std::string &name);
// Writes one message of length bytes into that mailslot.
int SendMessageBytes(const unsigned char *bytes, DWORD length);
// Writes a RandomRequest.
int SendRequest(uint32_t type, int32_t count, uint32_t processId, uint32_t handle);
// A send-bytes request for count bytes into pipe, from this process.
int RequestInto(const TestPipe &pipe, int32_t count);
// Reads exactly count bytes within timeoutMs; 1 when all came.
int ReadExactly(HANDLE readEnd, unsigned char *bytes, DWORD count, DWORD timeoutMs);
// Bytes waiting in the pipe.
DWORD PipeAvailable(HANDLE readEnd);

// Sends the marker and waits for its line; every request sent before it
// has then been served. Returns the lines of pid that came before the
// marker; expected tells how many marker-like lines belong to them.
std::vector<std::string> LinesBeforeMarker(DWORD pid, const std::vector<std::string> &expected);
// Asks for count bytes into a pipe of its own: the bytes that came, all
// count of them, or none when they did not all come within the bound.
std::vector<unsigned char> Fetch(int32_t count);
// Asks for a stop and expects it to end in stopped within the bound, with
// the seed key saved (GoogleTest failures otherwise).
void ExpectStopsCleanly(void);

// The build's programs as Windows paths.
std::string BuiltProgram(const char *unixPath);

#endif
