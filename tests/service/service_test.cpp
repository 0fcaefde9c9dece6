// The service end to end: registered with Wine's service manager, asked
// through its mailslot by hand and through havlo.dll and havlocat, its
// debugger lines captured through DBWIN and its status read from outside.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "client/havlo.h"
#include "crypto/sha1.h"
#include "havlo_version.h"
#include "protocol/havlo_protocol.h"
#include "tests/service/service_fixture.h"
#include "tools/service_control.h"

namespace {

class Service : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DebugCaptureStart(); }
  void SetUp() override { ASSERT_EQ(0u, ServiceInstallFresh()); }
};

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
    ASSERT_EQ(1u, Fetch(1).size());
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

// Through the real generator with few bytes: one byte, one block, and a
// count that ends inside a block. Every count up to 4 KiB, in the
// reservoir's order, is the server's, tested over a stand-in generator.
TEST_F(Service, AnswersExactlyTheRequestedCount) {
  ASSERT_TRUE(ServiceRunning());
  ExpectExactAnswers({1, 8, 12});
}

// The key saved at a stop is restored at the next start and hashed after
// the first pass's samples into the first seeding's key, which the
// service saves at once: that key is never the hash of the restored key
// alone, which a start whose samples miss the first seeding would save
// (and whose output would still differ, since the saved key does).
TEST_F(Service, ARestartDoesNotRepeatTheOutput) {
  ASSERT_TRUE(ServiceRunning());
  std::vector<unsigned char> before = Fetch(16);
  ASSERT_EQ(16u, before.size());
  ExpectStopsCleanly();
  std::vector<unsigned char> saved = SeedFileBytes();
  ASSERT_EQ(16u, saved.size());
  ASSERT_TRUE(ServiceRunning());
  std::vector<unsigned char> seeded;
  ASSERT_TRUE(WaitUntil([&] {
    seeded = SeedFileBytes();
    return seeded.size() == 16 && seeded != saved;
  }, TEST_LONG_MS)) << "the first seeding's key was not saved";
  Sha1Context sha;
  Sha1Init(&sha);
  Sha1Update(&sha, saved.data(), (int32_t)saved.size());
  unsigned char digest[SHA1_DIGEST_BYTES];
  Sha1Final(digest, &sha);
  EXPECT_NE(seeded, std::vector<unsigned char>(digest, digest + 16))
      << "the first seeding covered the restored key but no sample of this run";
  std::vector<unsigned char> after = Fetch(16);
  ASSERT_EQ(16u, after.size());
  EXPECT_NE(before, after);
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
      {"disk file", kDiskFile, {"[HAVLO] PipeOwner error = 230"}},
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
        ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, TEST_NO_SUCH_PROCESS, writeEnd));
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
    EXPECT_EQ(1u, Fetch(1).size());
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

TEST_F(Service, ServesWaitingRequestsInTurnsInArrivalOrder) {
  ASSERT_TRUE(ServiceRunning());
  // Each request's pipe holds one byte, and the test takes one from each
  // every 100 ms: a turn writes one byte, and waits for the reader to take
  // the one before. The long request first, three short ones after it:
  // the short ones end first, in their order, the long one last.
  const int32_t counts[4] = {16, 4, 4, 4};
  const int finishing[4] = {1, 2, 3, 0};
  const DWORD kTakeEveryMs = 100;
  TestPipe pipes[4];
  for (int i = 0; i < 4; i++) {
    pipes[i] = PipeOpen(1);
    ASSERT_TRUE(RequestInto(pipes[i], counts[i]));
  }
  DWORD taken[4] = {0, 0, 0, 0};
  DWORD lastTake = GetTickCount();
  int answered = 0;
  bool inOrder = true;
  WaitUntil(
      [&] {
        bool take = GetTickCount() - lastTake >= kTakeEveryMs;
        if (take) lastTake = GetTickCount();
        // Answered: every byte written, taken or still in the pipe. Looked
        // at last-finishing first, so that a request seen answered was
        // answered before the ones looked at after it.
        int complete[4];
        for (int k = 3; k >= 0; k--) {
          int i = finishing[k];
          if (take && taken[i] < (DWORD)counts[i] && PipeAvailable(pipes[i].readEnd) > 0) {
            unsigned char byte;
            DWORD got = 0;
            if (ReadFile(pipes[i].readEnd, &byte, 1, &got, nullptr)) taken[i] += got;
          }
          complete[k] = taken[i] + PipeAvailable(pipes[i].readEnd) == (DWORD)counts[i];
        }
        int prefix = 0;
        while (prefix < 4 && complete[prefix]) prefix++;
        for (int k = prefix; k < 4 && inOrder; k++) {
          EXPECT_FALSE(complete[k]) << "request " << finishing[k] << " before request "
                                    << finishing[prefix];
          inOrder = !complete[k];
        }
        answered = prefix;
        return answered == 4 || !inOrder;
      },
      TEST_BYTES_BOUND_MS(28), 5);
  ASSERT_TRUE(inOrder);
  EXPECT_EQ(4, answered);
  for (TestPipe &pipe : pipes) PipeClose(&pipe);
}

TEST_F(Service, AbandonsAWriteToAClientThatNeverReads) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  DebugClear();
  // The pipe takes the first byte; the write of the second never ends.
  TestPipe stuck = PipeOpen(1);
  ASSERT_TRUE(RequestInto(stuck, 8));
  // Served after the stuck write is given up.
  EXPECT_EQ(1u, Fetch(1).size());
  // ERROR_OPERATION_ABORTED: the stalled write was cancelled.
  std::vector<std::string> expected = {"[HAVLO] WriteFile error = 995"};
  EXPECT_EQ(expected, LinesBeforeMarker(pid, expected));
  PipeClose(&stuck);
}

// ---- Stop paths

// The reports of one run in the order they must come, each with its
// fields; 0 for one that is not a report of this list.
int ReportRank(const SERVICE_STATUS_PROCESS &s) {
  if (s.dwControlsAccepted != (DWORD)(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN)) return 0;
  if (s.dwWin32ExitCode != 0 || s.dwServiceSpecificExitCode != 0) return 0;
  switch (s.dwCurrentState) {
    case SERVICE_START_PENDING: return s.dwCheckPoint == 0 && s.dwWaitHint == 1000 ? 1 : 0;
    case SERVICE_RUNNING: return s.dwCheckPoint == 0 && s.dwWaitHint == 0 ? 2 : 0;
    case SERVICE_STOP_PENDING:
      if (s.dwWaitHint == 1000) return s.dwCheckPoint == 0 ? 3 : 0;
      return s.dwWaitHint == 500 && s.dwCheckPoint <= 20 ? 4 : 0;
    case SERVICE_STOPPED: return s.dwCheckPoint == 0 && s.dwWaitHint == 0 ? 5 : 0;
    default: return 0;
  }
}

std::string ReportText(const SERVICE_STATUS_PROCESS &s) {
  return std::to_string(s.dwCurrentState) + "/" + std::to_string(s.dwCheckPoint) + "/" +
         std::to_string(s.dwWaitHint);
}

// Queries the status as fast as it can until the state is final, noting
// each distinct report. Every report must be one of the list, in its
// order (the teardown's checkpoints rising); returns the ranks seen.
std::vector<int> FollowReports(DWORD finalState, std::string *seen) {
  std::vector<int> ranks;
  SERVICE_STATUS_PROCESS status, last = {};
  DWORD lastCheckPoint = 0;
  bool queried = true;
  auto final = [&] {
    if (HavloServiceQuery(&status) != 0) {
      queried = false;
      return true;
    }
    if (ranks.empty() || memcmp(&status, &last, sizeof status) != 0) {
      int rank = ReportRank(status);
      *seen += ReportText(status) + " ";
      EXPECT_NE(0, rank) << "not a report of the run: " << ReportText(status);
      if (!ranks.empty()) {
        EXPECT_LE(ranks.back(), rank) << "out of order: " << *seen;
        if (rank == 4 && ranks.back() == 4) {
          EXPECT_LE(lastCheckPoint, status.dwCheckPoint);
        }
      }
      if (ranks.empty() || ranks.back() != rank) ranks.push_back(rank);
      lastCheckPoint = status.dwCheckPoint;
      last = status;
    }
    return status.dwCurrentState == finalState;
  };
  if (!WaitUntil(final, TEST_SETTLE_MS, 0)) {
    ADD_FAILURE() << "state " << finalState << " not reached: " << *seen;
  } else if (!queried) {
    ADD_FAILURE() << "no status";
  }
  return ranks;
}

TEST_F(Service, StatusReportsFromStartToStop) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  ASSERT_EQ(0u, HavloServiceStart());
  std::string seen;  // each distinct report, for the log
  std::vector<int> ranks = FollowReports(SERVICE_RUNNING, &seen);
  ASSERT_FALSE(ranks.empty());
  EXPECT_EQ(2, ranks.back());
  // The gatherer is running once bytes come: a stop now goes through it.
  ASSERT_EQ(8u, Fetch(8).size());

  // Interrogation reports the status again, unchanged.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_INTERROGATE);
  SERVICE_STATUS asked;
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &asked));
  EXPECT_EQ((DWORD)SERVICE_RUNNING, asked.dwCurrentState);
  EXPECT_EQ(0u, asked.dwCheckPoint);
  EXPECT_EQ(0u, asked.dwWaitHint);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  // A request that drains the reservoir is in service when the stop comes,
  // so that the gatherer mostly has a block to make before it ends and the
  // teardown's reports last long enough to be seen.
  DWORD pid = ServiceProcessId();
  DebugClear();
  TestPipe pipe = PipeOpen(0);
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 1, TEST_NO_SUCH_PROCESS, 0));
  ASSERT_TRUE(RequestInto(pipe, 10000000));
  ASSERT_TRUE(DebugAwait(pid, "[HAVLO] OpenProcess error = ", TEST_SETTLE_MS));

  // Stop pending: the control's report (0, 1000), then the teardown's
  // (0 to 20, 500); then stopped (0, 0) with both exit codes 0.
  // The control's answer is the handler's report; the teardown's may pass
  // too quickly to be seen from here (its sequence is the host test's).
  SERVICE_STATUS control;
  ASSERT_EQ(0u, HavloServiceStop(&control));
  seen += "control " + std::to_string(control.dwCurrentState) + "/" +
          std::to_string(control.dwCheckPoint) + "/" + std::to_string(control.dwWaitHint) + " ";
  EXPECT_EQ((DWORD)SERVICE_STOP_PENDING, control.dwCurrentState);
  EXPECT_EQ(0u, control.dwCheckPoint);
  EXPECT_EQ(1000u, control.dwWaitHint);
  std::vector<int> stopRanks = FollowReports(SERVICE_STOPPED, &seen);
  printf("reports seen (state/checkpoint/hint): %s\n", seen.c_str());
  ASSERT_FALSE(stopRanks.empty());
  EXPECT_LE(3, stopRanks.front()) << seen;
  EXPECT_EQ(5, stopRanks.back());
  EXPECT_EQ(16, SeedFileSize());
  PipeClose(&pipe);
}

TEST_F(Service, StopsWhileARequestWaitsForBytes) {
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  DebugClear();
  // The marker's line says the server has gone on to the next message,
  // the request that waits for more bytes than will ever be made.
  TestPipe pipe = PipeOpen(0);
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 1, TEST_NO_SUCH_PROCESS, 0));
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
  ASSERT_TRUE(RequestInto(stuck, 8));
  // The write has begun once its first byte is in the pipe, and waits on
  // the second.
  ASSERT_TRUE(WaitUntil([&stuck] { return PipeAvailable(stuck.readEnd) > 0; }, TEST_BYTES_MS));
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

// ---- The client library and havlocat

// A count that ends inside a block, and the bytes after it that no call
// may touch.
const unsigned long kLibraryCallBytes = 5;
struct LibraryCall {
  unsigned char bytes[kLibraryCallBytes + 8];
  int result;
};

DWORD WINAPI LibraryCallThread(LPVOID parameter) {
  LibraryCall *call = (LibraryCall *)parameter;
  call->result = HavloRandomBytes(call->bytes, kLibraryCallBytes, TEST_BYTES_MS);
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
    for (size_t k = kLibraryCallBytes; k < sizeof calls[i].bytes; k++) {
      EXPECT_EQ(0xA5, calls[i].bytes[k]) << "overrun in " << i;
    }
    for (int j = 0; j < i; j++) {
      EXPECT_NE(0, memcmp(calls[i].bytes, calls[j].bytes, kLibraryCallBytes));
    }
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

  for (const char *arguments : {"16", "--fast 16"}) {
    SCOPED_TRACE(arguments);
    std::string out, err;
    EXPECT_EQ(1, RunProgram(BuiltProgram(HAVLOCAT_EXE), arguments, &out, &err, TEST_SETTLE_MS));
    EXPECT_EQ("", out);
    EXPECT_TRUE(std::regex_match(err, std::regex("havlocat: [^\r\n]*not running[^\r\n]*\r?\n"))) << err;
  }
}

TEST_F(Service, LibraryTimesOutOnADroppedRequestAfterSendingItWhole) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  // A mailslot of the service's name that never answers.
  HANDLE silent = CreateMailslotA(MAILSLOT_NAME, 0, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, silent);
  unsigned char bytes[24];
  const DWORD kTimeoutMs = 300;
  DWORD started = GetTickCount();
  EXPECT_EQ(HAVLO_E_TIMEOUT, HavloRandomBytes(bytes, sizeof bytes, kTimeoutMs));
  // The call gave up only once its time-out had passed.
  EXPECT_GE(GetTickCount() - started, kTimeoutMs);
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

// --fast: the seeded generator's bytes, as hex or raw, more than one call
// of 4 KiB and not a multiple of it.
TEST_F(Service, HavlocatFastWritesTheSeededGeneratorsBytes) {
  ASSERT_TRUE(ServiceRunning());
  std::string out, err;
  EXPECT_EQ(0, RunProgram(BuiltProgram(HAVLOCAT_EXE), "--fast --hex 100", &out, &err, TEST_BYTES_MS));
  EXPECT_TRUE(std::regex_match(out, std::regex("[0-9a-f]{200}\r?\n"))) << out;
  EXPECT_EQ("", err);
  std::string raw, rawErr;
  EXPECT_EQ(0, RunProgram(BuiltProgram(HAVLOCAT_EXE), "--fast 1000003", &raw, &rawErr, TEST_BYTES_MS));
  EXPECT_EQ(1000003u, raw.size());
  EXPECT_EQ("", rawErr);
}

// The SDK's example, linked MinGW's way and Visual Studio's way (x86, with
// /SAFESEH) against the import library that ships.
TEST_F(Service, ExampleProgramsPrintTheirBytesInHex) {
  ASSERT_TRUE(ServiceRunning());
  std::string seen[2];
  int i = 0;
  for (const char *program : {RANDOM32_EXE, RANDOM32_MSVC_EXE}) {
    std::string err;
    EXPECT_EQ(0, RunProgram(BuiltProgram(program), "", &seen[i], &err, TEST_BYTES_MS)) << program;
    EXPECT_TRUE(std::regex_match(seen[i], std::regex("[0-9a-f]{64}\r?\n"))) << seen[i];
    EXPECT_EQ("", err) << program;
    i++;
  }
  EXPECT_NE(seen[0], seen[1]);
}

// Needs no service: the usage is all it prints.
TEST(Havlocat, HelpPrintsTheUsageOnStandardOutputAndSucceeds) {
  for (const char *arguments : {"--help", "/?", "--hex --help 16"}) {
    std::string out, err;
    EXPECT_EQ(0, RunProgram(BuiltProgram(HAVLOCAT_EXE), arguments, &out, &err, TEST_SETTLE_MS))
        << arguments;
    EXPECT_EQ(0u, out.find("usage: havlocat [--fast] [--hex] [--timeout SECONDS] COUNT")) << out;
    EXPECT_EQ("", err) << arguments;
  }
  std::string out, err;
  EXPECT_EQ(1, RunProgram(BuiltProgram(HAVLOCAT_EXE), "--helpme", &out, &err, TEST_SETTLE_MS));
  EXPECT_EQ("", out);
  EXPECT_NE(std::string::npos, err.find("unknown option --helpme")) << err;
}

// Needs no service either; also ahead of a count.
TEST(Havlocat, VersionPrintsTheProductVersionAndSucceeds) {
  for (const char *arguments : {"--version", "--version 16"}) {
    std::string out, err;
    EXPECT_EQ(0, RunProgram(BuiltProgram(HAVLOCAT_EXE), arguments, &out, &err, TEST_SETTLE_MS))
        << arguments;
    EXPECT_TRUE(out == "havlocat (HAVLO) " HAVLO_VERSION_STRING "\n" ||
                out == "havlocat (HAVLO) " HAVLO_VERSION_STRING "\r\n")
        << out;
    EXPECT_EQ("", err) << arguments;
  }
}

}  // namespace
