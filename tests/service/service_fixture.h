// What the service tests share: the service "havlo" registered in the
// prefix with the program just built, the debugger lines of its process
// captured through DBWIN, and requests written by hand.
#ifndef HAVLO_TESTS_SERVICE_SERVICE_FIXTURE_H
#define HAVLO_TESTS_SERVICE_SERVICE_FIXTURE_H

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

// Generous bounds for waits that end on an event.
#define TEST_SETTLE_MS 30000
// Bytes arrive slowly under Wine once the reservoir is empty (the service
// benchmark measures the rate).
#define TEST_BYTES_MS 120000
// The bound for a request of count bytes: at least 2 bytes a second.
#define TEST_BYTES_BOUND_MS(count) (TEST_BYTES_MS + (DWORD)(count) * 500u)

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

// The seed file's size in bytes, or -1 when it does not exist.
long SeedFileSize(void);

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

// Writes one message of length bytes into the service's mailslot.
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

// Runs a program of the build with arguments, capturing its standard
// output and standard error; returns its exit code, or -1.
int RunProgram(const std::string &program, const std::string &arguments, std::string *out,
               std::string *err, DWORD timeoutMs);

// A program of the build running in the background, its standard output
// (and standard error) read line by line.
struct BackgroundProgram {
  HANDLE process;
  HANDLE out;
  std::string pending;
};
// Starts it; 1 on success.
int ProgramStart(const std::string &program, const std::string &arguments, BackgroundProgram *p);
// The next line it writes, without CR LF, within timeoutMs; 1 if one came.
int ProgramLine(BackgroundProgram *p, std::string *line, DWORD timeoutMs);
// Waits at most timeoutMs for it to end and closes it; its exit code, or
// -1 when it had to be killed.
int ProgramEnd(BackgroundProgram *p, DWORD timeoutMs);
// Kills every program started in the background that is still running:
// for a test's tear-down, after an assertion left one behind.
void ProgramsEndAll(void);

// The build's programs as Windows paths.
std::string BuiltProgram(const char *unixPath);

#endif
