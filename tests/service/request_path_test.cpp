// The request path as clients meet it: small clients of their own that
// hold the mailslot open, fill its queue, send messages of any length,
// read slowly, or give up on a call, and the service that must stop in
// time and go on serving through all of it.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "client/havlo.h"
#include "protocol/havlo_protocol.h"
#include "tests/service/service_fixture.h"
#include "tools/service_control.h"

namespace {

class RequestPath : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DebugCaptureStart(); }
  void SetUp() override { ASSERT_EQ(0u, ServiceInstallFresh()); }
  void TearDown() override { ProgramsEndAll(); }
};

std::string Client(void) { return BuiltProgram(REQUEST_CLIENT_EXE); }

// Puts the server into serving a request that waits for more bytes than
// will ever be made; returns once it has gone on to it.
void ServeARequestThatNeverEnds(DWORD pid, TestPipe *pipe) {
  DebugClear();
  *pipe = PipeOpen(0);
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 1, TEST_NO_SUCH_PROCESS, 0));
  ASSERT_TRUE(RequestInto(*pipe, 10000000));
  ASSERT_TRUE(DebugAwait(pid, "[HAVLO] OpenProcess error = ", TEST_SETTLE_MS));
}

// ---- The stop, whatever clients do with the mailslot

TEST_F(RequestPath, StopsWhileAClientHoldsTheMailslotOpen) {
  struct Case {
    const char *name;
    std::string program;
    const char *arguments;
    const char *firstLine;  // null: it says nothing before it ends
  } cases[] = {
      {"shared for reading and writing", Client(), "hold both", "held"},
      {"shared for reading only", Client(), "hold read", "held"},
      {"havlocat waiting for 2000 bytes", BuiltProgram(HAVLOCAT_EXE), "--timeout 40 2000", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ServiceRunning());
    DWORD pid = ServiceProcessId();
    TestPipe pipe;
    ServeARequestThatNeverEnds(pid, &pipe);
    BackgroundProgram client;
    ASSERT_TRUE(ProgramStart(c.program, c.arguments, &client));
    std::string line;
    if (c.firstLine != nullptr) {
      ASSERT_TRUE(ProgramLine(&client, &line, TEST_SETTLE_MS));
      ASSERT_EQ(c.firstLine, line);
    }
    ExpectStopsCleanly();
    // Nothing failed on the way: the marker's line is the only one.
    std::vector<std::string> expected = {"[HAVLO] OpenProcess error = 87"};
    EXPECT_EQ(expected, DebugLines(pid));
    if (c.firstLine == nullptr) {
      // A waiting client learns that the service has gone, well before
      // its own time-out.
      ASSERT_TRUE(ProgramLine(&client, &line, TEST_SETTLE_MS));
      EXPECT_TRUE(std::regex_search(line, std::regex("not running"))) << line;
      EXPECT_EQ(1, ProgramEnd(&client, TEST_SETTLE_MS));
    } else {
      // A holder would keep the mailslot's name, and the next start's
      // mailslot could not be made.
      ProgramEnd(&client, 0);
    }
    PipeClose(&pipe);
  }
  ASSERT_TRUE(ServiceRunning());
  EXPECT_EQ(8u, Fetch(8).size());
}

TEST_F(RequestPath, StopsWhileTheMailslotsQueueIsFull) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  TestPipe pipe;
  ServeARequestThatNeverEnds(pid, &pipe);
  BackgroundProgram filler;
  ASSERT_TRUE(ProgramStart(Client(), "fill", &filler));
  std::string line;
  ASSERT_TRUE(ProgramLine(&filler, &line, TEST_SETTLE_MS));
  int filled = 0;
  ASSERT_EQ(1, sscanf(line.c_str(), "filled %d", &filled)) << line;
  EXPECT_GT(filled, 0);
  ASSERT_EQ(0, ProgramEnd(&filler, TEST_SETTLE_MS));
  ExpectStopsCleanly();
  PipeClose(&pipe);
  ASSERT_TRUE(ServiceRunning());
  EXPECT_EQ(8u, Fetch(8).size());
}

// ---- Serving goes on

TEST_F(RequestPath, ServesOnAfterMessagesOfAnyLength) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  // Longer messages reach the server cut to 16 bytes under Wine (Windows
  // refuses them); those are ignored requests of type 2. A message of no
  // bytes makes the read fail at its start under Wine.
  struct Case {
    DWORD length;
    std::vector<std::string> lines;
  } cases[] = {
      {1, {}}, {12, {}}, {15, {}}, {17, {}}, {400, {}}, {0, {"[HAVLO] ReadFile error = 109"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    DebugClear();
    BackgroundProgram sender;
    ASSERT_TRUE(ProgramStart(Client(), "send " + std::to_string(c.length), &sender));
    ASSERT_EQ(0, ProgramEnd(&sender, TEST_SETTLE_MS));
    ASSERT_EQ(1u, Fetch(1).size());
    EXPECT_EQ(c.lines, LinesBeforeMarker(pid, c.lines));
  }
}

TEST_F(RequestPath, AReaderThatKeepsReadingGetsEveryByte) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  DebugClear();
  // A pipe with a 1-byte buffer, one byte taken every 250 ms: no single
  // write of the 16 bytes could complete within the stall limit. (Every
  // buffer, pace and handle kind is the server's, tested over a stand-in
  // generator.)
  BackgroundProgram reader;
  ASSERT_TRUE(ProgramStart(Client(), "slowread 16 250", &reader));
  std::string line;
  ASSERT_TRUE(ProgramLine(&reader, &line, TEST_BYTES_BOUND_MS(16)));
  EXPECT_EQ("got 16", line);
  EXPECT_EQ(0, ProgramEnd(&reader, TEST_SETTLE_MS));
  EXPECT_EQ(std::vector<std::string>(), LinesBeforeMarker(pid, {}));
}

TEST_F(RequestPath, AnAbandonedLargeRequestDoesNotHoldTheService) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  DebugClear();
  // A day's output at the rate the service makes it, for a reader that has
  // gone; the client keeps the write end, as the library does.
  BackgroundProgram client;
  ASSERT_TRUE(ProgramStart(Client(), "abandon 1000000", &client));
  std::string line;
  ASSERT_TRUE(ProgramLine(&client, &line, TEST_SETTLE_MS));
  ASSERT_EQ("abandoned", line);
  EXPECT_EQ(8u, Fetch(8).size()) << "the abandoned request still holds the service";
  std::vector<std::string> lines = {"[HAVLO] WriteFile error = 232"};
  EXPECT_EQ(lines, LinesBeforeMarker(pid, lines));
  ProgramEnd(&client, 0);
}

// ---- Where the service writes: only where the requester reads

// The process id of the first process whose program is named exe, or 0.
DWORD ProcessIdOf(const char *exe) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32First(snapshot, &entry); more && found == 0;
       more = Process32Next(snapshot, &entry)) {
    if (_stricmp(entry.szExeFile, exe) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

// Requests that name every small handle value of a process, or one handle
// the test holds: none is written, each gets one line, and the service
// answers on and stops in time.
TEST_F(RequestPath, WritesNothingWhereTheRequesterDoesNotRead) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  DWORD manager = ProcessIdOf("services.exe");
  ASSERT_NE(0u, manager);
  DWORD self = GetCurrentProcessId();

  // This process serves a pipe that a child writes as its client.
  const char *served = "\\\\.\\pipe\\havlo-request-path-served";
  HANDLE serverEnd =
      CreateNamedPipeA(served, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, serverEnd);
  BackgroundProgram child;
  ASSERT_TRUE(ProgramStart(Client(), std::string("connect ") + served, &child));
  std::string line;
  ASSERT_TRUE(ProgramLine(&child, &line, TEST_SETTLE_MS));
  ASSERT_EQ(0u, line.rfind("handle ", 0)) << line;
  uint32_t childEnd = (uint32_t)strtoul(line.c_str() + 7, nullptr, 10);
  DWORD childId = GetProcessId(child.process);
  // And one whose server end writes to a client end it reads.
  const char *outbound = "\\\\.\\pipe\\havlo-request-path-outbound";
  HANDLE outboundServer =
      CreateNamedPipeA(outbound, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 0, 0, nullptr);
  HANDLE outboundReader =
      CreateFileA(outbound, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, outboundReader);
  SocketPair sockets = SocketPairOpen();
  ASSERT_NE((UINT_PTR)INVALID_SOCKET, sockets.peer);
  HANDLE mailslot = CreateFileA(MAILSLOT_NAME, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, mailslot);

  const std::string notAClientEnd = "[HAVLO] PipeOwner error = 230";
  const std::string notTheReader = "[HAVLO] PipeOwner error = 5";
  struct Case {
    const char *name;
    DWORD processId;
    uint32_t firstHandle, lastHandle;  // every multiple of 4 between
    int32_t count;
    std::vector<std::string> lines;  // empty: one of the refusals per request
  } cases[] = {
      {"the service's own handles", pid, 4, 0x100, 8, {}},
      {"the service manager's handles", manager, 4, 0x400, 8, {}},
      {"a child's connection to this process's pipe", childId, childEnd, childEnd, 64,
       {notTheReader}},
      {"a socket", self, (uint32_t)sockets.named, (uint32_t)sockets.named, 64, {notAClientEnd}},
      {"the service's mailslot", self, (uint32_t)(UINT_PTR)mailslot,
       (uint32_t)(UINT_PTR)mailslot, 2000000, {notAClientEnd}},
      {"a server end", self, (uint32_t)(UINT_PTR)outboundServer,
       (uint32_t)(UINT_PTR)outboundServer, 64, {notAClientEnd}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DebugClear();
    size_t requests = 0;
    for (uint32_t handle = c.firstHandle; handle <= c.lastHandle; handle += 4, requests++) {
      ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, c.count, c.processId, handle));
    }
    EXPECT_EQ(1u, Fetch(1).size()) << "the service no longer answers";
    std::vector<std::string> lines = LinesBeforeMarker(pid, c.lines);
    if (!c.lines.empty()) {
      EXPECT_EQ(c.lines, lines);
    } else {
      // A value that is no handle there fails the duplicate.
      EXPECT_EQ(requests, lines.size());
      for (const std::string &got : lines) {
        EXPECT_TRUE(got == notAClientEnd || got == notTheReader ||
                    got == "[HAVLO] DuplicateHandle error = 6")
            << got;
      }
      if (c.processId == pid) {
        EXPECT_EQ(std::vector<std::string>(requests, notTheReader), lines);
      }
    }
    EXPECT_EQ(0u, PipeAvailable(serverEnd));
    EXPECT_EQ(0u, PipeAvailable(outboundReader));
    EXPECT_EQ(0u, SocketPairArrived(sockets));
  }
  ExpectStopsCleanly();
  CloseHandle(mailslot);
  SocketPairClose(&sockets);
  CloseHandle(outboundReader);
  CloseHandle(outboundServer);
  ProgramEnd(&child, 0);
  CloseHandle(serverEnd);
}

// ---- The library: calls given up on, and a service that goes

TEST_F(RequestPath, ATimedOutCallNeverWritesIntoTheApplicationsHandles) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  // A stand-in for the service that is busy: the request stays queued.
  HANDLE standIn = CreateMailslotA(MAILSLOT_NAME, 0, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, standIn);
  unsigned char bytes[8];
  ASSERT_EQ(HAVLO_E_TIMEOUT, HavloRandomBytes(bytes, sizeof bytes, 300));

  // The application goes on to make pipes of its own.
  const int kPipes = 16;
  TestPipe pipes[kPipes];
  for (TestPipe &pipe : pipes) pipe = PipeOpen(0);

  // Then the stand-in reaches the stale request and does what the service
  // does with it.
  unsigned char wire[RANDOM_REQUEST_BYTES];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(standIn, wire, sizeof wire, &got, nullptr));
  RandomRequest request;
  RandomRequestDecode(wire, &request);
  ASSERT_EQ(GetCurrentProcessId(), request.dwProcessId);
  for (const TestPipe &pipe : pipes) {
    EXPECT_NE(request.hPipe, (uint32_t)(UINT_PTR)pipe.readEnd);
    EXPECT_NE(request.hPipe, (uint32_t)(UINT_PTR)pipe.writeEnd) << "the stale value names the application's pipe";
  }
  HANDLE self = OpenProcess(PROCESS_DUP_HANDLE, FALSE, request.dwProcessId);
  ASSERT_NE(nullptr, self);
  HANDLE duplicate = nullptr;
  if (DuplicateHandle(self, (HANDLE)(UINT_PTR)request.hPipe, GetCurrentProcess(), &duplicate,
                      FILE_WRITE_DATA, FALSE, 0)) {
    DWORD written = 0;
    if (GetFileType(duplicate) == FILE_TYPE_PIPE) WriteFile(duplicate, wire, 8, &written, nullptr);
    CloseHandle(duplicate);
  }
  CloseHandle(self);
  for (TestPipe &pipe : pipes) {
    EXPECT_EQ(0u, PipeAvailable(pipe.readEnd));
    PipeClose(&pipe);
  }
  CloseHandle(standIn);
}

TEST_F(RequestPath, AWaitingCallEndsWithNotRunningWhenTheServiceStops) {
  // A call without a time-out, and one whose time-out is far off.
  const char *timeouts[] = {"0", "600000"};
  for (const char *timeout : timeouts) {
    SCOPED_TRACE(timeout);
    ASSERT_TRUE(ServiceRunning());
    // The client's call waits queued behind a write to a slow reader.
    BackgroundProgram client;
    ASSERT_TRUE(ProgramStart(Client(), std::string("queued ") + timeout, &client));
    std::string line;
    ASSERT_TRUE(ProgramLine(&client, &line, TEST_BYTES_BOUND_MS(QUEUED_BUSY_BYTES)));
    ASSERT_EQ("busy", line);
    ExpectStopsCleanly();
    ASSERT_TRUE(ProgramLine(&client, &line, TEST_SETTLE_MS)) << "the call still waits";
    EXPECT_EQ("result " + std::to_string(HAVLO_E_NOT_RUNNING), line);
    EXPECT_EQ(0, ProgramEnd(&client, TEST_SETTLE_MS));
  }
}

// ---- The library and havlocat as Windows developers expect them

typedef int(WINAPI *RandomBytesCall)(void *, unsigned long, unsigned long);
typedef const char *(WINAPI *ResultTextCall)(int);

// Calls through the pointer and tells whether the stack pointer came back
// where it was: a function of another calling convention leaves it moved.
__attribute__((noinline)) int KeepsTheStack(RandomBytesCall call, void *buffer,
                                            unsigned long count, int *result) {
  uint32_t before, after;
  __asm__ volatile("movl %%esp, %0" : "=r"(before));
  *result = call(buffer, count, 0);
  __asm__ volatile("movl %%esp, %0" : "=r"(after));
  return before == after;
}

TEST_F(RequestPath, ExportsUseTheSystemsCallingConventionUnderPlainNames) {
  HMODULE library = LoadLibraryA("havlo.dll");
  ASSERT_NE(nullptr, library);
  RandomBytesCall randomBytes = (RandomBytesCall)(void *)GetProcAddress(library, "HavloRandomBytes");
  ResultTextCall resultText = (ResultTextCall)(void *)GetProcAddress(library, "HavloResultText");
  ASSERT_NE(nullptr, randomBytes);
  ASSERT_NE(nullptr, resultText);
  unsigned char byte = 0x5A;
  int result = -1;
  EXPECT_TRUE(KeepsTheStack(randomBytes, &byte, 0, &result));
  EXPECT_EQ(HAVLO_OK, result);
  EXPECT_TRUE(KeepsTheStack(randomBytes, nullptr, 1, &result));
  EXPECT_EQ(HAVLO_E_ARGUMENT, result);
  EXPECT_STREQ("invalid argument", resultText(HAVLO_E_ARGUMENT));
  FreeLibrary(library);
}

TEST_F(RequestPath, HavlocatNamesUnknownOptionsAndSystemErrorCodes) {
  std::string out, err;
  EXPECT_EQ(1, RunProgram(BuiltProgram(HAVLOCAT_EXE), "--bogus 8", &out, &err, TEST_SETTLE_MS));
  EXPECT_EQ("", out);
  EXPECT_TRUE(std::regex_match(
      err, std::regex("havlocat: unknown option --bogus; usage: havlocat [^\r\n]*\r?\n")))
      << err;

  // A client that holds the mailslot without sharing it for writing keeps
  // every other client out (ERROR_SHARING_VIOLATION).
  ASSERT_TRUE(ServiceRunning());
  BackgroundProgram holder;
  ASSERT_TRUE(ProgramStart(Client(), "hold read", &holder));
  std::string line;
  ASSERT_TRUE(ProgramLine(&holder, &line, TEST_SETTLE_MS));
  ASSERT_EQ("held", line);
  EXPECT_EQ(1, RunProgram(BuiltProgram(HAVLOCAT_EXE), "--timeout 0 8", &out, &err, TEST_SETTLE_MS));
  EXPECT_EQ("", out);
  EXPECT_TRUE(std::regex_search(err, std::regex("system error 32\\b"))) << err;
  ProgramEnd(&holder, 0);
}

}  // namespace
