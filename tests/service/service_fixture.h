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
// The lines of process pid (0: of any process) that start with "[HAVLO]", CR LF removed.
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

// Runs a program of the build with arguments, capturing its standard
// output and standard error; returns its exit code, or -1.
int RunProgram(const std::string &program, const std::string &arguments, std::string *out,
               std::string *err, DWORD timeoutMs);

// The build's programs as Windows paths.
std::string BuiltProgram(const char *unixPath);

#endif
