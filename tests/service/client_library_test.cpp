// The client library against a stand-in for the service: the service is
// stopped, and the test makes a mailslot of the service's name, reads the
// requests that the library writes and answers them (or not) as the
// service would. Where a case is about time or about the service
// manager, the library's own imports of the clock, of its waits and of
// the manager's status query are pointed at stand-ins of the test's own.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "client/havlo.h"
#include "protocol/havlo_protocol.h"
#include "tests/service/service_fixture.h"
#include "tests/support/import_table.h"
#include "tests/support/stand_in_service.h"
#include "tools/service_control.h"

namespace {

// ---- The stand-in service

// The error of a write of no bytes into the pipe a request names, the
// check the service makes for a reader: 0 while the read end is open,
// ERROR_NO_DATA once it is closed.
DWORD ReaderCheck(const RandomRequest &request) {
  HANDLE pipe = StandInDuplicate(request);
  if (pipe == nullptr) return ERROR_INVALID_HANDLE;
  DWORD written = 0;
  DWORD code = WriteFile(pipe, "", 0, &written, nullptr) ? 0 : GetLastError();
  CloseHandle(pipe);
  return code;
}

// ---- A call on a thread of its own

struct BackgroundCall {
  HANDLE thread;
  unsigned char bytes[64];
  unsigned long count;
  unsigned long timeoutMs;
  int result;
  DWORD error;
};

DWORD WINAPI BackgroundCallThread(LPVOID parameter) {
  BackgroundCall *call = (BackgroundCall *)parameter;
  call->result = HavloRandomBytes(call->bytes, call->count, call->timeoutMs);
  call->error = GetLastError();
  return 0;
}

void CallStart(BackgroundCall *call, unsigned long count, unsigned long timeoutMs) {
  memset(call, 0, sizeof *call);
  call->count = count;
  call->timeoutMs = timeoutMs;
  call->result = -1;
  call->thread = CreateThread(nullptr, 0, BackgroundCallThread, call, 0, nullptr);
}

// Waits for the call to end; 1 if it did within the bound. A call that
// has not ended is then given its answer through the write end its
// request named, which the library still holds, so that the thread does
// not outlive the case.
int CallEnd(BackgroundCall *call, const RandomRequest &request, DWORD boundMs) {
  int ended = WaitForSingleObject(call->thread, boundMs) == WAIT_OBJECT_0;
  if (!ended) {
    StandInWrite((HANDLE)(UINT_PTR)request.hPipe, call->count);
    WaitForSingleObject(call->thread, TEST_SETTLE_MS);
  }
  CloseHandle(call->thread);
  return ended;
}

// A call for count bytes that the stand-in answers in full: its result,
// or -1 when it did not end.
int AnsweredCall(HANDLE standIn, unsigned long count) {
  BackgroundCall call;
  CallStart(&call, count, TEST_SETTLE_MS);
  RandomRequest request = {};
  if (StandInTake(standIn, &request)) StandInAnswer(request);
  return CallEnd(&call, request, TEST_SETTLE_MS) ? call.result : -1;
}

// ---- Stand-ins for the library's imports

HMODULE Library(void) { return GetModuleHandleA("havlo.dll"); }

// The service manager's status query, with the process id that the test
// sets in place of the real one while FakeServiceProcess is not 0.
typedef BOOL(WINAPI *StatusQuery)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);
StatusQuery RealStatusQuery = nullptr;
volatile DWORD FakeServiceProcess = 0;
volatile LONG StatusQueries = 0;

BOOL WINAPI FakeStatusQuery(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD size,
                            LPDWORD needed) {
  BOOL ok = RealStatusQuery(service, level, buffer, size, needed);
  if (ok && FakeServiceProcess != 0) ((SERVICE_STATUS_PROCESS *)buffer)->dwProcessId = FakeServiceProcess;
  // Counted once the answer is fixed.
  InterlockedIncrement(&StatusQueries);
  return ok;
}

// A clock that stands still but for the library's waits, which pass at
// once by the time they were given unless their object is signalled.
// Each wait's time is recorded; after WaitsUntilGone of them the stand-in
// mailslot is closed, as when the service goes.
volatile DWORD FakeNow = 1000000;
std::vector<DWORD> Waits;
size_t WaitsUntilGone = 0;
HANDLE StandInOfTheWaits = nullptr;
typedef DWORD(WINAPI *TickCall)(void);
typedef DWORD(WINAPI *WaitCall)(HANDLE, DWORD);
TickCall RealTick = nullptr;
WaitCall RealWait = nullptr;

DWORD WINAPI FakeTick(void) { return FakeNow; }

DWORD WINAPI FakeWait(HANDLE object, DWORD timeoutMs) {
  if (RealWait(object, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
  Waits.push_back(timeoutMs);
  FakeNow += timeoutMs;
  if (Waits.size() == WaitsUntilGone && StandInOfTheWaits != nullptr) {
    CloseHandle(StandInOfTheWaits);
    StandInOfTheWaits = nullptr;
  }
  return WAIT_TIMEOUT;
}

// A wait that takes as long as its object needs, within the settle bound.
DWORD WINAPI PatientWait(HANDLE object, DWORD) { return RealWait(object, TEST_SETTLE_MS); }

// The names of the reply pipes that the library makes.
typedef HANDLE(WINAPI *PipeCall)(LPCSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                 LPSECURITY_ATTRIBUTES);
PipeCall RealPipe = nullptr;
std::vector<std::string> PipeNames;

HANDLE WINAPI RecordingPipe(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD instances,
                            DWORD outBytes, DWORD inBytes, DWORD timeoutMs,
                            LPSECURITY_ATTRIBUTES security) {
  PipeNames.push_back(name);
  return RealPipe(name, openMode, pipeMode, instances, outBytes, inBytes, timeoutMs, security);
}

// Another process that takes each of the next SquatsLeft names the library
// asks for just before the library's own CreateNamedPipeA, so that the
// platform answers the library as it answers for a name already taken.
LONG SquatsLeft = 0;
std::vector<HANDLE> Squatted;

HANDLE WINAPI SquattedPipe(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD instances,
                           DWORD outBytes, DWORD inBytes, DWORD timeoutMs,
                           LPSECURITY_ATTRIBUTES security) {
  PipeNames.push_back(name);
  if (SquatsLeft > 0) {
    SquatsLeft--;
    HANDLE taken = RealPipe(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    if (taken != INVALID_HANDLE_VALUE) Squatted.push_back(taken);
  }
  return RealPipe(name, openMode, pipeMode, instances, outBytes, inBytes, timeoutMs, security);
}

void SquattedClose(void) {
  for (HANDLE pipe : Squatted) CloseHandle(pipe);
  Squatted.clear();
}

class ClientLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, ServiceInstallFresh());
    SERVICE_STATUS_PROCESS status;
    ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
    standIn_ = StandInOpen();
    ASSERT_NE(INVALID_HANDLE_VALUE, standIn_);
    ASSERT_NE(nullptr, Library());
    // A library that never asks the manager has no such import.
    RealStatusQuery = (StatusQuery)ReplaceImportIn(Library(), "advapi32.dll", "QueryServiceStatusEx",
                                                   (void *)FakeStatusQuery);
  }
  void TearDown() override {
    if (RealStatusQuery) RestoreImportIn(Library(), "advapi32.dll", (void *)FakeStatusQuery, (void *)RealStatusQuery);
    if (RealTick) RestoreImportIn(Library(), "kernel32.dll", (void *)FakeTick, (void *)RealTick);
    if (RealWait) {
      RestoreImportIn(Library(), "kernel32.dll", (void *)FakeWait, (void *)RealWait);
      RestoreImportIn(Library(), "kernel32.dll", (void *)PatientWait, (void *)RealWait);
    }
    if (RealPipe) {
      RestoreImportIn(Library(), "kernel32.dll", (void *)RecordingPipe, (void *)RealPipe);
      RestoreImportIn(Library(), "kernel32.dll", (void *)SquattedPipe, (void *)RealPipe);
    }
    SquattedClose();
    if (standIn_ != INVALID_HANDLE_VALUE && standIn_ != StandInOfTheWaits) CloseHandle(standIn_);
  }
  void FakeClock(void) {
    RealTick = (TickCall)ReplaceImportIn(Library(), "kernel32.dll", "GetTickCount", (void *)FakeTick);
    RealWait = (WaitCall)ReplaceImportIn(Library(), "kernel32.dll", "WaitForSingleObject", (void *)FakeWait);
    ASSERT_NE(nullptr, RealTick);
    ASSERT_NE(nullptr, RealWait);
  }
  HANDLE standIn_ = INVALID_HANDLE_VALUE;
};

// ---- Calls given up on

TEST_F(ClientLibrary, AGivenUpCallClosesItsReadEndAndKeepsTheWriteEndItNamed) {
  unsigned char bytes[8];
  ASSERT_EQ(HAVLO_E_TIMEOUT, HavloRandomBytes(bytes, sizeof bytes, 100));
  RandomRequest request;
  ASSERT_TRUE(StandInTake(standIn_, &request));
  // The handle is still the pipe's write end, and the service finds no
  // reader behind it.
  EXPECT_EQ((DWORD)FILE_TYPE_PIPE, GetFileType((HANDLE)(UINT_PTR)request.hPipe));
  EXPECT_EQ((DWORD)ERROR_NO_DATA, ReaderCheck(request));
}

TEST_F(ClientLibrary, AKeptHandleIsClosedOnceTheNextCallIsAnswered) {
  unsigned char bytes[8];
  ASSERT_EQ(HAVLO_E_TIMEOUT, HavloRandomBytes(bytes, sizeof bytes, 100));
  RandomRequest given;
  ASSERT_TRUE(StandInTake(standIn_, &given));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation((HANDLE)(UINT_PTR)given.hPipe, &flags)) << "closed too early";

  ASSERT_EQ(HAVLO_OK, AnsweredCall(standIn_, 16));
  EXPECT_FALSE(GetHandleInformation((HANDLE)(UINT_PTR)given.hPipe, &flags))
      << "the handle of the request given up on is still open";
}

TEST_F(ClientLibrary, AKeptHandleIsClosedOnceACallFindsTheServiceGone) {
  unsigned char bytes[8];
  ASSERT_EQ(HAVLO_E_TIMEOUT, HavloRandomBytes(bytes, sizeof bytes, 100));
  RandomRequest given;
  ASSERT_TRUE(StandInTake(standIn_, &given));
  // The service goes, and the request with its mailslot.
  CloseHandle(standIn_);
  standIn_ = INVALID_HANDLE_VALUE;
  ASSERT_EQ(HAVLO_E_NOT_RUNNING, HavloRandomBytes(bytes, sizeof bytes, 100));
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation((HANDLE)(UINT_PTR)given.hPipe, &flags))
      << "the handle of a request lost with the service is still open";
}

// ---- A service that stops writing

TEST_F(ClientLibrary, ACallReturnsAtOnceWhenTheServiceAbandonsItsWrite) {
  // After one byte, and after all but one.
  struct Case {
    unsigned long timeoutMs;
    DWORD written;
  } cases[] = {{HAVLO_WAIT_FOREVER, 1}, {600000, 1}, {HAVLO_WAIT_FOREVER, 15}, {600000, 15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.timeoutMs) + " ms, " + std::to_string(c.written) + " bytes");
    BackgroundCall call;
    CallStart(&call, 16, c.timeoutMs);
    RandomRequest request;
    ASSERT_TRUE(StandInTake(standIn_, &request));
    HANDLE pipe = StandInDuplicate(request);
    ASSERT_NE(nullptr, pipe);
    EXPECT_TRUE(StandInWrite(pipe, c.written));
    CloseHandle(pipe);
    ASSERT_TRUE(CallEnd(&call, request, TEST_SETTLE_MS)) << "the call still waits";
    EXPECT_EQ(HAVLO_E_SYSTEM, call.result);
    EXPECT_EQ((DWORD)ERROR_BROKEN_PIPE, call.error);
  }
}

// ---- A service that restarts

// Waits until the library has asked the service manager since count; 1
// if it did within the bound.
int StatusQueriedSince(LONG count) {
  return WaitUntil([count] { return StatusQueries != count; }, TEST_SETTLE_MS, 5);
}

TEST_F(ClientLibrary, AWaitingCallEndsWhenTheServiceRestartsWithinALook) {
  // The process's first call reads the service's id before its request;
  // a later one starts from the id seen last, which its first look
  // confirms.
  struct Case {
    const char *name;
    unsigned long timeoutMs;
    int afterALook;
  } cases[] = {{"first call, before its first look", HAVLO_WAIT_FOREVER, 0},
               {"later call, after its first look", HAVLO_WAIT_FOREVER, 1},
               {"later call with a time-out", 600000, 1}};
  DWORD process = 1000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeServiceProcess = process;
    BackgroundCall call;
    CallStart(&call, 8, c.timeoutMs);
    RandomRequest request;
    ASSERT_TRUE(StandInTake(standIn_, &request));
    if (c.afterALook) {
      ASSERT_TRUE(StatusQueriedSince(StatusQueries)) << "no look";
    }
    // The old service goes with the request, and a new one takes its name
    // at once: the name is never absent when the call looks.
    CloseHandle(standIn_);
    standIn_ = StandInOpen();
    ASSERT_NE(INVALID_HANDLE_VALUE, standIn_);
    process += 4;
    FakeServiceProcess = process;
    ASSERT_TRUE(CallEnd(&call, request, TEST_SETTLE_MS)) << "the call still waits";
    EXPECT_EQ(HAVLO_E_NOT_RUNNING, call.result);
  }
}

TEST_F(ClientLibrary, ARestartBetweenCallsAsksAgainInsteadOfFailing) {
  FakeServiceProcess = 1000;
  ASSERT_EQ(HAVLO_OK, AnsweredCall(standIn_, 8));

  // Restarted while the process made no call. Its next request may have
  // reached the new service or not: the library cannot tell, gives it up
  // and asks again.
  FakeServiceProcess = 2000;
  BackgroundCall call;
  CallStart(&call, 8, TEST_SETTLE_MS);
  RandomRequest first, second;
  ASSERT_TRUE(StandInTake(standIn_, &first));
  ASSERT_TRUE(StandInTake(standIn_, &second)) << "not asked again";
  EXPECT_EQ((DWORD)ERROR_NO_DATA, ReaderCheck(first));
  EXPECT_TRUE(StandInAnswer(second));
  ASSERT_TRUE(CallEnd(&call, first, TEST_SETTLE_MS));
  EXPECT_EQ(HAVLO_OK, call.result);
}

TEST_F(ClientLibrary, OnlyTheProcesssFirstCallAsksTheServiceManagerWhenAnsweredAtOnce) {
  // However slow the stand-in, its answer comes within the first look.
  RealWait = (WaitCall)ReplaceImportIn(Library(), "kernel32.dll", "WaitForSingleObject",
                                       (void *)PatientWait);
  ASSERT_NE(nullptr, RealWait);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    LONG before = StatusQueries;
    ASSERT_EQ(HAVLO_OK, AnsweredCall(standIn_, 8));
    // An answer within the first look needs no query but the first.
    EXPECT_LE(StatusQueries - before, i == 0 ? 1 : 0);
  }
}

// The same with the real service, restarted as fast as its manager
// allows: a call queued behind a slow reader waits without a time-out.
TEST(ClientLibraryWithTheService, AWaitingCallEndsWhenTheServiceIsStoppedAndStartedAtOnce) {
  ASSERT_EQ(0u, ServiceInstallFresh());
  ASSERT_TRUE(ServiceRunning());
  DWORD before = ServiceProcessId();
  BackgroundProgram client;
  ASSERT_TRUE(ProgramStart(BuiltProgram(REQUEST_CLIENT_EXE), "queued 0", &client));
  std::string line;
  ASSERT_TRUE(ProgramLine(&client, &line, TEST_BYTES_BOUND_MS(QUEUED_BUSY_BYTES)));
  ASSERT_EQ("busy", line);
  SERVICE_STATUS_PROCESS status;
  ASSERT_EQ(0u, HavloServiceStop(nullptr));
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, TEST_STOP_BOUND_MS, &status));
  ASSERT_EQ(0u, HavloServiceStart());
  EXPECT_TRUE(ProgramLine(&client, &line, TEST_SETTLE_MS)) << "the call still waits";
  EXPECT_EQ("result " + std::to_string(HAVLO_E_NOT_RUNNING), line);
  ProgramEnd(&client, TEST_SETTLE_MS);
  ProgramsEndAll();
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, TEST_SETTLE_MS, &status));
  EXPECT_NE(before, status.dwProcessId);
}

// ---- Time-outs and looks

TEST_F(ClientLibrary, WaitsInLooksOfAQuarterSecondForNoLongerThanTheTimeOut) {
  FakeClock();
  struct Case {
    unsigned long timeoutMs;
    size_t untilGone;  // 0: the service stays
    std::vector<DWORD> waits;
    int result;
  } cases[] = {
      {100, 0, {100}, HAVLO_E_TIMEOUT},
      {300, 0, {250, 50}, HAVLO_E_TIMEOUT},
      {1000, 0, {250, 250, 250, 250}, HAVLO_E_TIMEOUT},
      {HAVLO_WAIT_FOREVER, 4, {250, 250, 250, 250}, HAVLO_E_NOT_RUNNING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    Waits.clear();
    WaitsUntilGone = c.untilGone;
    StandInOfTheWaits = c.untilGone ? standIn_ : nullptr;
    unsigned char bytes[8];
    EXPECT_EQ(c.result, HavloRandomBytes(bytes, sizeof bytes, c.timeoutMs));
    EXPECT_EQ(c.waits, Waits);
    if (c.untilGone) {
      standIn_ = StandInOpen();
      ASSERT_NE(INVALID_HANDLE_VALUE, standIn_);
    } else {
      RandomRequest request;
      ASSERT_TRUE(StandInTake(standIn_, &request));
    }
  }
}

// ---- Requests and waits

struct LargeCall {
  unsigned char *bytes;
  unsigned long count;
  int result;
};

DWORD WINAPI LargeCallThread(LPVOID parameter) {
  LargeCall *large = (LargeCall *)parameter;
  large->result = HavloRandomBytes(large->bytes, large->count, TEST_SETTLE_MS);
  return 0;
}

TEST_F(ClientLibrary, ALargeCallIsAskedInRequestsOf4096Bytes) {
  const unsigned long kCount = 10000;
  std::vector<unsigned char> bytes(kCount);
  LargeCall call = {bytes.data(), kCount, -1};
  HANDLE thread = CreateThread(nullptr, 0, LargeCallThread, &call, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  // Each request is written once the one before is answered.
  std::vector<int32_t> counts;
  RandomRequest request = {};
  for (unsigned long answered = 0; answered < kCount && StandInTake(standIn_, &request);) {
    counts.push_back(request.nBytes);
    ASSERT_GT(request.nBytes, 0);
    ASSERT_TRUE(StandInAnswer(request));
    answered += (unsigned long)request.nBytes;
  }
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, TEST_SETTLE_MS));
  CloseHandle(thread);
  EXPECT_EQ(HAVLO_OK, call.result);
  EXPECT_EQ((std::vector<int32_t>{4096, 4096, 1808}), counts);
}

// Looks at every small handle value of this process, as another thread
// of an application may (GetFileType, GetNamedPipeInfo), until told to end.
volatile LONG HandleLooksEnd = 0;
DWORD WINAPI HandleLooker(LPVOID) {
  while (!InterlockedCompareExchange(&HandleLooksEnd, 0, 0)) {
    for (UINT_PTR value = 4; value < 0x400; value += 4) {
      HANDLE handle = (HANDLE)value;
      DWORD flags = 0, out = 0, in = 0, instances = 0;
      GetFileType(handle);
      GetNamedPipeInfo(handle, &flags, &out, &in, &instances);
    }
  }
  return 0;
}

// Behind a request the service cannot finish: what other work does with
// the call's handles wakes no wait of the call.
TEST_F(ClientLibrary, ACallThatWaitsTakesNoOtherWorkOnItsHandlesForItsAnswer) {
  InterlockedExchange(&HandleLooksEnd, 0);
  HANDLE looker = CreateThread(nullptr, 0, HandleLooker, nullptr, 0, nullptr);
  ASSERT_NE(nullptr, looker);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    unsigned char bytes[8];
    SetLastError(0);
    int result = HavloRandomBytes(bytes, sizeof bytes, 300);
    DWORD error = GetLastError();
    EXPECT_EQ(HAVLO_E_TIMEOUT, result) << HavloResultText(result) << ", error " << error;
    RandomRequest request;
    ASSERT_TRUE(StandInTake(standIn_, &request));
  }
  InterlockedExchange(&HandleLooksEnd, 1);
  WaitForSingleObject(looker, TEST_SETTLE_MS);
  CloseHandle(looker);
}

// ---- Reply-pipe names

TEST_F(ClientLibrary, ReplyPipeNamesAreFreshRandomForEveryCall) {
  RealPipe = (PipeCall)ReplaceImportIn(Library(), "kernel32.dll", "CreateNamedPipeA", (void *)RecordingPipe);
  ASSERT_NE(nullptr, RealPipe);
  const int kCalls = 8;
  for (int i = 0; i < kCalls; i++) {
    unsigned char bytes[8];
    ASSERT_EQ(HAVLO_E_TIMEOUT, HavloRandomBytes(bytes, sizeof bytes, 10));
  }
  ASSERT_EQ((size_t)kCalls, PipeNames.size());
  std::regex shape("\\\\\\\\\\.\\\\pipe\\\\havlo-reply-([0-9a-f]{32})");
  std::vector<std::string> randoms;
  for (const std::string &name : PipeNames) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, shape)) << name;
    randoms.push_back(match[1]);
  }
  // Not a counter beside a fixed part: any two differ in most places
  // (two random names agree in two of 32 on average).
  for (size_t i = 0; i < randoms.size(); i++) {
    for (size_t j = 0; j < i; j++) {
      int same = 0;
      for (size_t k = 0; k < 32; k++) same += randoms[i][k] == randoms[j][k];
      EXPECT_LT(same, 16) << randoms[i] << " beside " << randoms[j];
    }
  }
}

TEST_F(ClientLibrary, ATakenReplyPipeNameIsPassedOverForAFreshOne) {
  RealPipe = (PipeCall)ReplaceImportIn(Library(), "kernel32.dll", "CreateNamedPipeA", (void *)SquattedPipe);
  ASSERT_NE(nullptr, RealPipe);
  // The first name taken, and every name but the last the library tries.
  for (LONG squats : {1, 7}) {
    SCOPED_TRACE(squats);
    PipeNames.clear();
    SquatsLeft = squats;
    int result = AnsweredCall(standIn_, 8);
    EXPECT_EQ(HAVLO_OK, result) << HavloResultText(result);
    EXPECT_EQ((size_t)squats, Squatted.size()) << "a name was not taken first";
    EXPECT_EQ((size_t)squats + 1, PipeNames.size());
    EXPECT_EQ(PipeNames.size(), std::set<std::string>(PipeNames.begin(), PipeNames.end()).size())
        << "a taken name was tried again";
    SquattedClose();
  }
  // With every name taken the call fails and sends no request.
  PipeNames.clear();
  SquatsLeft = 1000;
  unsigned char bytes[8];
  EXPECT_EQ(HAVLO_E_SYSTEM, HavloRandomBytes(bytes, sizeof bytes, TEST_SETTLE_MS));
  SquatsLeft = 0;
  EXPECT_EQ(Squatted.size(), PipeNames.size());
  DWORD waiting = 0;
  ASSERT_TRUE(GetMailslotInfo(standIn_, nullptr, nullptr, &waiting, nullptr));
  EXPECT_EQ(0u, waiting) << "a request without a pipe of its own";
}

}  // namespace
