// The service end to end: registered with Wine's service manager, asked
// through its mailslot by hand and through havlo.dll and havlocat, its
// debugger lines captured through DBWIN and its status read from outside.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "client/havlo.h"
#include "service/random_request.h"
#include "tests/service/service_fixture.h"
#include "tools/service_control.h"

namespace {

// The stop must be complete within the teardown's 21 steps of 500 ms.
const DWORD kStopBoundMs = 11000;
// A process id and a request that the service always answers with one
// "OpenProcess" line: the marker that everything before it is done.
const uint32_t kNoSuchProcess = 0xFFFFFFF0u;

class Service : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DebugCaptureStart(); }
  void SetUp() override { ASSERT_EQ(0u, ServiceInstallFresh()); }
};

// Sends the marker and waits for its line; every request sent before it
// has then been served. Returns the lines that came before the marker;
// expected tells how many marker-like lines belong to them.
std::vector<std::string> LinesBeforeMarker(DWORD pid, const std::vector<std::string> &expected) {
  const std::string marker = "[HAVLO] OpenProcess error = ";
  size_t wanted = 1;
  for (const std::string &line : expected) wanted += line.compare(0, marker.size(), marker) == 0;
  EXPECT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 1, kNoSuchProcess, 0));
  DWORD started = GetTickCount();
  std::vector<std::string> lines;
  for (;;) {
    lines = DebugLines(pid);
    size_t seen = 0;
    for (const std::string &line : lines) seen += line.compare(0, marker.size(), marker) == 0;
    if (seen >= wanted) break;
    if (GetTickCount() - started >= TEST_BYTES_MS) {
      ADD_FAILURE() << "no marker line";
      return lines;
    }
    Sleep(10);
  }
  lines.pop_back();
  return lines;
}

// A valid request for count bytes is answered with exactly count bytes.
std::vector<unsigned char> Fetch(int32_t count) {
  TestPipe pipe = PipeOpen(0);
  std::vector<unsigned char> bytes(count);
  EXPECT_TRUE(RequestInto(pipe, count));
  EXPECT_TRUE(ReadExactly(pipe.readEnd, bytes.data(), count, TEST_BYTES_MS)) << count;
  PipeClose(&pipe);
  return bytes;
}

// The stop ends in stopped within the bound, with the seed key saved.
void ExpectStopsCleanly(void) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_EQ(0u, HavloServiceStop(nullptr));
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, kStopBoundMs, &status))
      << "state " << status.dwCurrentState << " checkpoint " << status.dwCheckPoint;
  EXPECT_EQ(0u, status.dwWin32ExitCode);
  EXPECT_EQ(16, SeedFileSize());
}

// ---- Requests

// Each request for count bytes is answered with exactly count bytes, in
// order, and no two answers share their first 8 bytes.
void ExpectExactAnswers(const std::vector<int32_t> &counts) {
  std::vector<std::vector<unsigned char>> answers;
  for (int32_t count : counts) {
    SCOPED_TRACE(count);
    TestPipe pipe = PipeOpen(0);
    std::vector<unsigned char> bytes(count);
    ASSERT_TRUE(RequestInto(pipe, count));
    ASSERT_TRUE(ReadExactly(pipe.readEnd, bytes.data(), count, TEST_BYTES_BOUND_MS(count)));
    // Requests are served in order: once the next one is answered, this
    // one is finished, and not one byte more arrived.
    Fetch(1);
    EXPECT_EQ(0u, PipeAvailable(pipe.readEnd));
    PipeClose(&pipe);
    answers.push_back(bytes);
  }
  // No two answers share their first 8 bytes.
  for (size_t i = 0; i < answers.size(); i++) {
    for (size_t j = i + 1; j < answers.size(); j++) {
      if (answers[i].size() < 8 || answers[j].size() < 8) continue;
      EXPECT_NE(0, memcmp(answers[i].data(), answers[j].data(), 8)) << i << " " << j;
    }
  }
}

TEST_F(Service, AnswersExactlyTheRequestedCount) {
  ASSERT_TRUE(ServiceRunning());
  ExpectExactAnswers({1, 8, 32, 247, 1000});
}

// Many times the reservoir: the gatherer runs without pause while the
// request waits. A case of its own, well within CTest's limit.
TEST_F(Service, AnswersALargeRequestExactly) {
  ASSERT_TRUE(ServiceRunning());
  ExpectExactAnswers({4096});
}

TEST_F(Service, ARestartDoesNotRepeatTheOutput) {
  ASSERT_TRUE(ServiceRunning());
  std::vector<unsigned char> before = Fetch(32);
  ExpectStopsCleanly();
  ASSERT_TRUE(ServiceRunning());
  EXPECT_NE(before, Fetch(32));
}

TEST_F(Service, DropsFaultyRequestsWithTheirLinesAndServesTheNext) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  ASSERT_NE(0u, pid);

  // Far above any handle value this process reaches.
  const uint32_t kNoSuchHandle = 0x00FFFFFCu;
  char diskPath[MAX_PATH];
  GetTempPathA(sizeof diskPath, diskPath);
  strcat(diskPath, "havlo-disk-request.bin");

  enum Kind { kShortMessage, kType2, kZero, kNegative, kNoProcess, kNoHandle, kDiskFile, kReaderGone };
  struct Case {
    const char *name;
    Kind kind;
    std::vector<std::string> lines;
  } cases[] = {
      {"12-byte message", kShortMessage, {}},
      {"type 2", kType2, {}},
      {"nBytes 0", kZero, {}},
      {"nBytes -5", kNegative, {}},
      {"no such process", kNoProcess, {"[HAVLO] OpenProcess error = 87"}},
      {"handle not open", kNoHandle, {"[HAVLO] DuplicateHandle error = 6"}},
      {"disk file", kDiskFile, {}},
      // ERROR_NO_DATA: the pipe is being closed.
      {"read end closed", kReaderGone, {"[HAVLO] WriteFile error = 232"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DebugClear();
    TestPipe pipe = PipeOpen(0);
    HANDLE disk = INVALID_HANDLE_VALUE;
    uint32_t self = GetCurrentProcessId();
    uint32_t writeEnd = (uint32_t)(UINT_PTR)pipe.writeEnd;
    switch (c.kind) {
      case kShortMessage: {
        unsigned char wire[RANDOM_REQUEST_BYTES];
        RandomRequest request = {RANDOM_REQUEST_SEND_BYTES, 8, self, writeEnd};
        RandomRequestEncode(&request, wire);
        ASSERT_TRUE(SendMessageBytes(wire, 12));
        break;
      }
      case kType2: ASSERT_TRUE(SendRequest(2, 8, self, writeEnd)); break;
      case kZero: ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 0, self, writeEnd)); break;
      case kNegative: ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, -5, self, writeEnd)); break;
      case kNoProcess:
        ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, kNoSuchProcess, writeEnd));
        break;
      case kNoHandle:
        ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, self, kNoSuchHandle));
        break;
      case kDiskFile:
        disk = CreateFileA(diskPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, disk);
        ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, self, (uint32_t)(UINT_PTR)disk));
        break;
      case kReaderGone:
        CloseHandle(pipe.readEnd);
        pipe.readEnd = nullptr;
        ASSERT_TRUE(RequestInto(pipe, 8));
        break;
    }
    // The next valid request is served.
    EXPECT_EQ(8u, Fetch(8).size());
    EXPECT_EQ(c.lines, LinesBeforeMarker(pid, c.lines));
    if (pipe.readEnd != nullptr) {
      EXPECT_EQ(0u, PipeAvailable(pipe.readEnd));
    }
    if (disk != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(0u, GetFileSize(disk, nullptr));
      CloseHandle(disk);
      DeleteFileA(diskPath);
    }
    PipeClose(&pipe);
  }
}

TEST_F(Service, ServesQueuedRequestsInArrivalOrder) {
  ASSERT_TRUE(ServiceRunning());
  // The first asks for more than a full reservoir, so the three after it
  // wait queued in the mailslot while it is served.
  const int32_t counts[4] = {320, 8, 8, 8};
  TestPipe pipes[4];
  for (int i = 0; i < 4; i++) {
    pipes[i] = PipeOpen(0);
    ASSERT_TRUE(RequestInto(pipes[i], counts[i]));
  }
  // At every look, the answered requests are a prefix of the sent ones.
  DWORD started = GetTickCount();
  int answered = 0;
  while (answered < 4 && GetTickCount() - started < 4 * TEST_BYTES_MS) {
    int complete[4];
    for (int i = 0; i < 4; i++) complete[i] = PipeAvailable(pipes[i].readEnd) == (DWORD)counts[i];
    int prefix = 0;
    while (prefix < 4 && complete[prefix]) prefix++;
    for (int i = prefix; i < 4; i++) ASSERT_FALSE(complete[i]) << "request " << i << " before " << prefix;
    answered = prefix;
    Sleep(5);
  }
  EXPECT_EQ(4, answered);
  for (TestPipe &pipe : pipes) PipeClose(&pipe);
}

TEST_F(Service, AbandonsAWriteToAClientThatNeverReads) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  DebugClear();
  TestPipe stuck = PipeOpen(1);
  ASSERT_TRUE(RequestInto(stuck, 64));
  // Served after the stuck write is given up.
  EXPECT_EQ(8u, Fetch(8).size());
  // ERROR_OPERATION_ABORTED: the stalled write was cancelled.
  std::vector<std::string> expected = {"[HAVLO] WriteFile error = 995"};
  EXPECT_EQ(expected, LinesBeforeMarker(pid, expected));
  PipeClose(&stuck);
}

// ---- Stop paths

TEST_F(Service, StatusReportsFromStartToStop) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  ASSERT_EQ(0u, HavloServiceStart());
  // Start pending (checkpoint 0, hint 1000) until running (0, 0).
  std::string seen;  // each distinct report, for the log
  auto note = [&seen](const SERVICE_STATUS_PROCESS &s) {
    std::string entry = std::to_string(s.dwCurrentState) + "/" + std::to_string(s.dwCheckPoint) +
                        "/" + std::to_string(s.dwWaitHint) + " ";
    if (seen.size() < entry.size() || seen.compare(seen.size() - entry.size(), entry.size(), entry) != 0) {
      seen += entry;
    }
  };
  DWORD started = GetTickCount();
  for (;;) {
    ASSERT_EQ(0u, HavloServiceQuery(&status));
    note(status);
    if (status.dwCurrentState == SERVICE_RUNNING) break;
    ASSERT_EQ((DWORD)SERVICE_START_PENDING, status.dwCurrentState);
    EXPECT_EQ(0u, status.dwCheckPoint);
    EXPECT_EQ(1000u, status.dwWaitHint);
    ASSERT_LT(GetTickCount() - started, (DWORD)TEST_SETTLE_MS);
    Sleep(1);
  }
  EXPECT_EQ(0u, status.dwCheckPoint);
  EXPECT_EQ(0u, status.dwWaitHint);
  EXPECT_EQ((DWORD)(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN), status.dwControlsAccepted);
  // The gatherer is running once bytes come: a stop now goes through it.
  Fetch(8);

  // Interrogation reports the status again, unchanged.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_INTERROGATE);
  SERVICE_STATUS asked;
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &asked));
  EXPECT_EQ((DWORD)SERVICE_RUNNING, asked.dwCurrentState);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  // Stop pending: the control's report (0, 1000), then the teardown's
  // (0 to 20, 500); then stopped (0, 0) with both exit codes 0.
  SERVICE_STATUS control;
  ASSERT_EQ(0u, HavloServiceStop(&control));
  EXPECT_EQ((DWORD)SERVICE_STOP_PENDING, control.dwCurrentState);
  EXPECT_EQ(0u, control.dwCheckPoint);
  EXPECT_EQ(1000u, control.dwWaitHint);
  started = GetTickCount();
  for (;;) {
    ASSERT_EQ(0u, HavloServiceQuery(&status));
    note(status);
    if (status.dwCurrentState == SERVICE_STOPPED) break;
    ASSERT_EQ((DWORD)SERVICE_STOP_PENDING, status.dwCurrentState);
    if (status.dwWaitHint == 1000) {
      EXPECT_EQ(0u, status.dwCheckPoint);
    } else {
      EXPECT_EQ(500u, status.dwWaitHint);
      EXPECT_LE(status.dwCheckPoint, 20u);
    }
    ASSERT_LT(GetTickCount() - started, kStopBoundMs);
    Sleep(1);
  }
  EXPECT_EQ(0u, status.dwCheckPoint);
  EXPECT_EQ(0u, status.dwWaitHint);
  EXPECT_EQ(0u, status.dwWin32ExitCode);
  EXPECT_EQ(0u, status.dwServiceSpecificExitCode);
  EXPECT_EQ(16, SeedFileSize());
  printf("reports seen (state/checkpoint/hint): %s\n", seen.c_str());
}

TEST_F(Service, StopsWhileARequestWaitsForBytes) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  DebugClear();
  // The marker's line says the server has gone on to the next message,
  // the request that waits for more bytes than will ever be made.
  TestPipe pipe = PipeOpen(0);
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 1, kNoSuchProcess, 0));
  ASSERT_TRUE(RequestInto(pipe, 10000000));
  ASSERT_TRUE(DebugAwait(pid, "[HAVLO] OpenProcess error = ", TEST_SETTLE_MS));
  ExpectStopsCleanly();
  // A request cut short by the stop gets nothing.
  EXPECT_EQ(0u, PipeAvailable(pipe.readEnd));
  PipeClose(&pipe);
}

TEST_F(Service, StopsWhileWritingToAClientThatNeverReads) {
  ASSERT_TRUE(ServiceRunning());
  TestPipe stuck = PipeOpen(1);
  ASSERT_TRUE(RequestInto(stuck, 64));
  // The write has begun once its first byte is in the pipe.
  DWORD started = GetTickCount();
  while (PipeAvailable(stuck.readEnd) == 0) {
    ASSERT_LT(GetTickCount() - started, (DWORD)TEST_BYTES_MS);
    Sleep(1);
  }
  ExpectStopsCleanly();
  PipeClose(&stuck);
}

TEST_F(Service, StopsWithExitCode1066WhenTheMailslotIsTaken) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  HANDLE taken = CreateMailslotA(MAILSLOT_NAME, RANDOM_REQUEST_BYTES, MAILSLOT_WAIT_FOREVER, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, taken);
  DebugClear();
  ASSERT_EQ(0u, HavloServiceStart());
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, TEST_SETTLE_MS, &status));
  EXPECT_EQ((DWORD)ERROR_SERVICE_SPECIFIC_ERROR, status.dwWin32ExitCode);
  EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, status.dwServiceSpecificExitCode);
  std::vector<std::string> expected = {"[HAVLO] CreateMailslot error = 183"};
  EXPECT_EQ(expected, DebugLines(0));
  CloseHandle(taken);
  EXPECT_TRUE(ServiceRunning());
}

TEST_F(Service, StartedFromAShellReportsTheDispatcherAndExitsWith0) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  DebugClear();
  std::string out, err;
  EXPECT_EQ(0, RunProgram(BuiltProgram(HAVLO_EXE), "", &out, &err, TEST_SETTLE_MS));
  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
  std::vector<std::string> expected = {"[HAVLO] StartServiceCtrlDispatcher error = 1063"};
  EXPECT_EQ(expected, DebugLines(0));
  EXPECT_EQ("", out);
}

TEST_F(Service, ProgramCarriesItsVersionResource) {
  std::string program = BuiltProgram(HAVLO_EXE);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
  ASSERT_NE(0u, size);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (LPVOID *)&fixed, &length));
  EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
  EXPECT_EQ(0x00000001u, fixed->dwFileVersionLS);
  EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
  EXPECT_EQ(0x00000001u, fixed->dwProductVersionLS);
  const char *expected[][2] = {{"FileDescription", "Quorvane"},
                               {"FileVersion", "1, 0, 0, 1"},
                               {"InternalName", "havlo"},
                               {"OriginalFilename", "havlo.exe"},
                               {"ProductVersion", "1, 0, 0, 1"}};
  for (const auto &entry : expected) {
    std::string key = std::string("\\StringFileInfo\\040904b0\\") + entry[0];
    char *text = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), (LPVOID *)&text, &length)) << entry[0];
    EXPECT_STREQ(entry[1], text);
  }
}

// ---- The client library and havlocat

struct LibraryCall {
  unsigned char bytes[40];
  int result;
};

DWORD WINAPI LibraryCallThread(LPVOID parameter) {
  LibraryCall *call = (LibraryCall *)parameter;
  call->result = HavloRandomBytes(call->bytes, 32, TEST_BYTES_MS);
  return 0;
}

TEST_F(Service, LibraryFillsExactlyTheBufferFromSeveralThreads) {
  ASSERT_TRUE(ServiceRunning());
  const int kThreads = 4;
  LibraryCall calls[kThreads];
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; i++) {
    memset(calls[i].bytes, 0xA5, sizeof calls[i].bytes);
    threads[i] = CreateThread(
        nullptr, 0, LibraryCallThread, &calls[i], 0, nullptr);
    ASSERT_NE(nullptr, threads[i]);
  }
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(kThreads, threads, TRUE, 4 * TEST_BYTES_MS));
  for (int i = 0; i < kThreads; i++) {
    CloseHandle(threads[i]);
    EXPECT_EQ(HAVLO_OK, calls[i].result) << HavloResultText(calls[i].result);
    for (int k = 32; k < 40; k++) EXPECT_EQ(0xA5, calls[i].bytes[k]) << "overrun in " << i;
    for (int j = 0; j < i; j++) EXPECT_NE(0, memcmp(calls[i].bytes, calls[j].bytes, 32));
  }
  unsigned char untouched = 0x5A;
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(&untouched, 0, 0));
  EXPECT_EQ(0x5A, untouched);
  EXPECT_EQ(HAVLO_E_ARGUMENT, HavloRandomBytes(nullptr, 1, 0));
}

TEST_F(Service, LibraryFailsAtOnceWhenTheServiceIsNotRunning) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  unsigned char bytes[8];
  DWORD started = GetTickCount();
  EXPECT_EQ(HAVLO_E_NOT_RUNNING, HavloRandomBytes(bytes, sizeof bytes, 60000));
  EXPECT_LT(GetTickCount() - started, 30000u) << "it waited for the time-out";

  std::string out, err;
  EXPECT_EQ(1, RunProgram(BuiltProgram(HAVLOCAT_EXE), "16", &out, &err, TEST_SETTLE_MS));
  EXPECT_EQ("", out);
  EXPECT_TRUE(std::regex_match(err, std::regex("havlocat: [^\r\n]*not running[^\r\n]*\r?\n"))) << err;
}

TEST_F(Service, LibraryTimesOutOnADroppedRequestAfterSendingItWhole) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  // A mailslot of the service's name that never answers.
  HANDLE silent = CreateMailslotA(MAILSLOT_NAME, 0, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, silent);
  unsigned char bytes[24];
  EXPECT_EQ(HAVLO_E_TIMEOUT, HavloRandomBytes(bytes, sizeof bytes, 300));
  unsigned char wire[64];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(silent, wire, sizeof wire, &got, nullptr));
  ASSERT_EQ((DWORD)RANDOM_REQUEST_BYTES, got);
  RandomRequest request;
  RandomRequestDecode(wire, &request);
  EXPECT_EQ(RANDOM_REQUEST_SEND_BYTES, request.dwType);
  EXPECT_EQ(24, request.nBytes);
  EXPECT_EQ(GetCurrentProcessId(), request.dwProcessId);
  EXPECT_NE(0u, request.hPipe);
  CloseHandle(silent);
}

TEST_F(Service, HavlocatPrintsHex) {
  ASSERT_TRUE(ServiceRunning());
  std::string out, err;
  EXPECT_EQ(0, RunProgram(BuiltProgram(HAVLOCAT_EXE), "--hex 16", &out, &err, TEST_BYTES_MS));
  EXPECT_TRUE(std::regex_match(out, std::regex("[0-9a-f]{32}\r?\n"))) << out;
  EXPECT_EQ("", err);
  EXPECT_EQ(1, RunProgram(BuiltProgram(HAVLOCAT_EXE), "--hex", &out, &err, TEST_SETTLE_MS));
}

}  // namespace
