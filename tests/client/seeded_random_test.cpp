// HavloSeededRandomBytes of the checked client library against a
// stand-in for the service (the real one stopped) and a stand-in clock:
// the library is loaded afresh for every case, so that each starts from a
// process that has not used it, and its import of GetTickCount64 (the
// clock of its reseeding bounds) is pointed at a clock that the case
// moves. Where a case checks the bytes themselves, the time and counter
// that go into the personalization stand still too, and the expected
// bytes come from the CTR_DRBG of crypto/ fed what the stand-in sent.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "client/havlo.h"
#include "crypto/byteorder.h"
#include "crypto/ctr_drbg.h"
#include "protocol/havlo_protocol.h"
#include "tests/service/service_fixture.h"
#include "tests/support/import_table.h"
#include "tests/support/stand_in_service.h"
#include "tests/support/wait.h"

namespace {

typedef int(HAVLO_CALL *SeededCall)(void *, unsigned long, unsigned long);
typedef const char *(HAVLO_CALL *TextCall)(int);

const uint64_t kAskBytes = HAVLO_RESEED_SOFT_BYTES / 2;
const uint64_t kAskMs = HAVLO_RESEED_SOFT_MS / 2;

// ---- Stand-ins for the library's clock, time and counter

volatile uint64_t FakeNowMs = 5000000;
const FILETIME kFakeTime = {0x89ABCDEFu, 0x01D9F00Du};
const LONGLONG kFakeCounter = 0x123456789ALL;

ULONGLONG WINAPI FakeTick64(void) { return FakeNowMs; }
VOID WINAPI FakeSystemTime(LPFILETIME time) { *time = kFakeTime; }
BOOL WINAPI FakeCounter(LARGE_INTEGER *counter) {
  counter->QuadPart = kFakeCounter;
  return TRUE;
}

// The personalization the library documents for its generators: a label,
// the process id, the generator's index, the count of the process's
// instantiations, the system time and the high-resolution counter.
std::vector<unsigned char> Personalization(uint32_t index, uint64_t seeding) {
  std::vector<unsigned char> p(CTR_DRBG_SEED_BYTES);
  memcpy(p.data(), "havlo seeded v1", 16);
  Store32Le(&p[16], GetCurrentProcessId());
  Store32Le(&p[20], index);
  Store64Le(&p[24], seeding);
  Store64Le(&p[32], ((uint64_t)kFakeTime.dwHighDateTime << 32) | kFakeTime.dwLowDateTime);
  Store64Le(&p[40], (uint64_t)kFakeCounter);
  return p;
}

std::vector<unsigned char> SeedOf(unsigned char first) {
  std::vector<unsigned char> seed(HAVLO_SEED_BYTES);
  for (size_t i = 0; i < seed.size(); i++) seed[i] = (unsigned char)(first + 3 * i);
  return seed;
}

std::vector<unsigned char> Generated(CtrDrbg *drbg, size_t count) {
  std::vector<unsigned char> out(count);
  EXPECT_EQ(1, CtrDrbgGenerate(drbg, out.data(), count, nullptr, 0));
  return out;
}

// ---- The stand-in service's side

// Requests waiting in the stand-in's mailslot.
DWORD RequestsWaiting(HANDLE mailslot) {
  DWORD next = 0, count = 0;
  if (!GetMailslotInfo(mailslot, nullptr, &next, &count, nullptr)) return 0xFFFFFFFF;
  return count;
}

// Takes the next request, which must be for a seed, and answers it with
// seed (nullptr: not at all, the request handed back).
int TakeSeedRequest(HANDLE mailslot, const std::vector<unsigned char> *seed,
                    RandomRequest *request) {
  if (!StandInTake(mailslot, request)) return 0;
  EXPECT_EQ(HAVLO_SEED_BYTES, request->nBytes);
  EXPECT_EQ(GetCurrentProcessId(), request->dwProcessId);
  return seed == nullptr || StandInAnswer(*request, seed->data());
}

// Answers the next seed request with the given seed, on a thread of its
// own while the test's thread makes the call that waits for it.
struct Answerer {
  HANDLE mailslot;
  const std::vector<unsigned char> *seed;
  int answered;
};

DWORD WINAPI AnswerOne(LPVOID parameter) {
  Answerer *answerer = (Answerer *)parameter;
  RandomRequest request;
  answerer->answered = TakeSeedRequest(answerer->mailslot, answerer->seed, &request);
  return 0;
}

// The stand-in answering every request with a seed of its own until told
// to stop.
struct Server {
  HANDLE mailslot;
  volatile LONG stop;
  volatile LONG answered;
};

DWORD WINAPI ServerThread(LPVOID parameter) {
  Server *server = (Server *)parameter;
  while (!server->stop) {
    if (RequestsWaiting(server->mailslot) == 0) {
      Sleep(TEST_POLL_MS);
      continue;
    }
    RandomRequest request;
    if (!StandInTake(server->mailslot, &request)) break;
    std::vector<unsigned char> seed = SeedOf((unsigned char)InterlockedIncrement(&server->answered));
    StandInAnswer(request, seed.data());
  }
  return 0;
}

class SeededRandom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, ServiceInstallFresh());
    SERVICE_STATUS_PROCESS status;
    ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
    standIn_ = StandInOpen();
    ASSERT_NE(INVALID_HANDLE_VALUE, standIn_);
  }
  void TearDown() override {
    // The service goes: a reseed still waited for ends, and with it the
    // library's thread that holds the DLL.
    if (standIn_ != INVALID_HANDLE_VALUE) CloseHandle(standIn_);
    if (library_ != nullptr) {
      FreeLibrary(library_);
      EXPECT_TRUE(WaitUntil([&] { return GetModuleHandleA(name_.c_str()) == nullptr; }))
          << "the library stayed loaded";
    }
  }
  // Loads the library from the build and points its clock at the
  // stand-in; with still, the time and counter of its personalization.
  void Load(const char *unixPath, const char *name, bool still = false) {
    name_ = name;
    ASSERT_EQ(nullptr, GetModuleHandleA(name)) << "a case before left it loaded";
    library_ = LoadLibraryA(BuiltProgram(unixPath).c_str());
    ASSERT_NE(nullptr, library_) << GetLastError();
    seeded_ = (SeededCall)(void *)GetProcAddress(library_, "HavloSeededRandomBytes");
    text_ = (TextCall)(void *)GetProcAddress(library_, "HavloResultText");
    ASSERT_NE(nullptr, seeded_);
    ASSERT_NE(nullptr, text_);
    ASSERT_NE(nullptr, ReplaceImportIn(library_, "kernel32.dll", "GetTickCount64", (void *)FakeTick64));
    if (still) {
      ASSERT_NE(nullptr, ReplaceImportIn(library_, "kernel32.dll", "GetSystemTimeAsFileTime",
                                         (void *)FakeSystemTime));
      ASSERT_NE(nullptr, ReplaceImportIn(library_, "kernel32.dll", "QueryPerformanceCounter",
                                         (void *)FakeCounter));
    }
  }
  void Load(bool still = false) { Load(HAVLO_CLIENT_DLL, "havlo.dll", still); }
  // The process's first call, from the test's thread (so that it keeps to
  // the first generator), answered with seed: its result.
  int FirstCall(std::vector<unsigned char> *out, const std::vector<unsigned char> &seed) {
    Answerer answerer = {standIn_, &seed, 0};
    HANDLE thread = CreateThread(nullptr, 0, AnswerOne, &answerer, 0, nullptr);
    EXPECT_NE(nullptr, thread);
    if (thread == nullptr) return -1;
    int result = seeded_(out->data(), (unsigned long)out->size(), TEST_SETTLE_MS);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, TEST_SETTLE_MS));
    CloseHandle(thread);
    EXPECT_TRUE(answerer.answered) << "no seed request came";
    return result;
  }
  // Calls of count bytes until total bytes have been asked for; 1 when all succeeded.
  int Drain(uint64_t total, unsigned long count) {
    std::vector<unsigned char> bytes(count);
    for (uint64_t done = 0; done < total; done += count) {
      unsigned long piece = total - done < count ? (unsigned long)(total - done) : count;
      int result = seeded_(bytes.data(), piece, 0);
      if (result != HAVLO_OK) {
        ADD_FAILURE() << "after " << done << " bytes: " << result;
        return 0;
      }
    }
    return 1;
  }
  // The first call, then a reseed asked at half the soft bound and held
  // unanswered: its request, for the case to answer.
  void ReseedAskedAndHeld(RandomRequest *request) {
    Load();
    std::vector<unsigned char> first(32);
    ASSERT_EQ(HAVLO_OK, FirstCall(&first, SeedOf(1)));
    FakeNowMs += kAskMs;
    ASSERT_TRUE(Drain(32, 32));
    ASSERT_TRUE(TakeSeedRequest(standIn_, nullptr, request));
  }
  HANDLE standIn_ = INVALID_HANDLE_VALUE;
  HMODULE library_ = nullptr;
  std::string name_;
  SeededCall seeded_ = nullptr;
  TextCall text_ = nullptr;
};

// ---- The first call

TEST_F(SeededRandom, TheBytesAreTheGeneratorOverTheServicesSeedAndItsReseed) {
  Load(true);
  std::vector<unsigned char> seed = SeedOf(1), reseed = SeedOf(101);
  std::vector<unsigned char> got(100);
  ASSERT_EQ(HAVLO_OK, FirstCall(&got, seed));

  CtrDrbg reference;
  std::vector<unsigned char> personalization = Personalization(0, 1);
  ASSERT_EQ(1, CtrDrbgInstantiate(&reference, seed.data(), personalization.data(),
                                  personalization.size()));
  EXPECT_EQ(Generated(&reference, 100), got);
  // A large call is the generator's requests of at most 64 KiB each.
  std::vector<unsigned char> large(CTR_DRBG_MAX_REQUEST_BYTES + 17);
  ASSERT_EQ(HAVLO_OK, seeded_(large.data(), (unsigned long)large.size(), 0));
  std::vector<unsigned char> expected = Generated(&reference, CTR_DRBG_MAX_REQUEST_BYTES);
  std::vector<unsigned char> tail = Generated(&reference, 17);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(expected, large);
  EXPECT_EQ(0u, RequestsWaiting(standIn_)) << "a call after the first asked the service";

  // A reseed falls due; the call that finds it so still comes from the
  // current seed, and the reseed with the stand-in's bytes lands between
  // two later calls.
  FakeNowMs += kAskMs;
  std::vector<unsigned char> bytes(32);
  ASSERT_EQ(HAVLO_OK, seeded_(bytes.data(), 32, 0));
  EXPECT_EQ(Generated(&reference, 32), bytes);
  RandomRequest request;
  ASSERT_TRUE(TakeSeedRequest(standIn_, &reseed, &request));
  bool reseeded = WaitUntil([&] {
    EXPECT_EQ(HAVLO_OK, seeded_(bytes.data(), 32, 0));
    CtrDrbg after = reference;
    EXPECT_EQ(1, CtrDrbgReseed(&after, reseed.data(), nullptr, 0));
    if (Generated(&after, 32) == bytes) return true;
    EXPECT_EQ(Generated(&reference, 32), bytes) << "neither the old state nor the reseeded one";
    return false;
  });
  EXPECT_TRUE(reseeded) << "the reseed never landed";
}

// Whether bytes lie anywhere in the readable memory of the module's image.
bool InImage(HMODULE module, const unsigned char *bytes, size_t count) {
  const unsigned char *base = (const unsigned char *)module;
  const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
  const unsigned char *end = base + nt->OptionalHeader.SizeOfImage;
  for (const unsigned char *at = base; at < end;) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(at, &region, sizeof region) == 0) break;
    const unsigned char *next = (const unsigned char *)region.BaseAddress + region.RegionSize;
    bool readable = region.State == MEM_COMMIT && !(region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) &&
                    (region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                       PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE));
    for (const unsigned char *p = at; readable && p + count <= next && p + count <= end; p++) {
      if (memcmp(p, bytes, count) == 0) return true;
    }
    at = next;
  }
  return false;
}

// The library's TlsFree, which its detach calls after wiping the
// generators: it looks there whether the state is still in the image.
typedef BOOL(WINAPI *TlsFreeCall)(DWORD);
TlsFreeCall RealTlsFree = nullptr;
HMODULE Detaching = nullptr;
const CtrDrbg *DetachingState = nullptr;
int StateSeenAtDetach = -1;

BOOL WINAPI StateCheckingTlsFree(DWORD index) {
  StateSeenAtDetach = InImage(Detaching, DetachingState->v, sizeof DetachingState->v) ||
                      InImage(Detaching, DetachingState->roundKeys + 16, 32);
  return RealTlsFree(index);
}

TEST_F(SeededRandom, TheGeneratorsStateIsWipedWhenTheLibraryIsUnloaded) {
  Load(true);
  std::vector<unsigned char> seed = SeedOf(1), got(32);
  ASSERT_EQ(HAVLO_OK, FirstCall(&got, seed));
  CtrDrbg reference;
  std::vector<unsigned char> personalization = Personalization(0, 1);
  ASSERT_EQ(1, CtrDrbgInstantiate(&reference, seed.data(), personalization.data(),
                                  personalization.size()));
  ASSERT_EQ(Generated(&reference, 32), got);
  // The library's state is the reference's, and the search finds it.
  ASSERT_TRUE(InImage(library_, reference.v, sizeof reference.v));
  Detaching = library_;
  DetachingState = &reference;
  RealTlsFree = (TlsFreeCall)ReplaceImportIn(library_, "kernel32.dll", "TlsFree",
                                             (void *)StateCheckingTlsFree);
  ASSERT_NE(nullptr, RealTlsFree);
  FreeLibrary(library_);
  library_ = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return GetModuleHandleA(name_.c_str()) == nullptr; }));
  EXPECT_EQ(0, StateSeenAtDetach) << "1: the state was still there; -1: the detach never looked";
}

TEST_F(SeededRandom, AFirstCallFailsAsTheServiceCallWouldAndTheNextOneTriesAgain) {
  Load();
  unsigned char bytes[16];
  // No answer within the time-out.
  EXPECT_EQ(HAVLO_E_TIMEOUT, seeded_(bytes, sizeof bytes, 200));
  RandomRequest request;
  ASSERT_TRUE(TakeSeedRequest(standIn_, nullptr, &request));
  // No service at all, at once.
  CloseHandle(standIn_);
  standIn_ = INVALID_HANDLE_VALUE;
  DWORD started = GetTickCount();
  EXPECT_EQ(HAVLO_E_NOT_RUNNING, seeded_(bytes, sizeof bytes, 60000));
  EXPECT_LT(GetTickCount() - started, 30000u) << "it waited for the time-out";
  // The arguments are checked before anything is asked.
  EXPECT_EQ(HAVLO_E_ARGUMENT, seeded_(nullptr, 1, 0));
  EXPECT_EQ(HAVLO_E_ARGUMENT, seeded_(bytes, HAVLO_MAX_BYTES + 1ul, 0));
  EXPECT_EQ(HAVLO_OK, seeded_(nullptr, 0, 0));
  // The service is back.
  standIn_ = StandInOpen();
  ASSERT_NE(INVALID_HANDLE_VALUE, standIn_);
  std::vector<unsigned char> got(16);
  EXPECT_EQ(HAVLO_OK, FirstCall(&got, SeedOf(7)));
}

TEST_F(SeededRandom, AFailedSelfTestFailsEveryCallWithItsOwnCodeAndAsksNothing) {
  Load(HAVLO_FAILING_SELF_TEST_DLL, "havlo_failing_self_test.dll");
  unsigned char bytes[16];
  for (int i = 0; i < 3; i++) EXPECT_EQ(HAVLO_E_SELF_TEST, seeded_(bytes, sizeof bytes, 1000));
  EXPECT_EQ(0u, RequestsWaiting(standIn_)) << "it asked the service for a seed";
  EXPECT_STREQ("the client's random generator failed its self-test", text_(HAVLO_E_SELF_TEST));
}

// ---- Reseeding

TEST_F(SeededRandom, AReseedIsAskedAtHalfASoftBoundAndCallsGoOnUntilItComes) {
  // After the first call's 32 bytes: the clock moved and bytes drained
  // just short of the bound, then the step that reaches it.
  struct Case {
    const char *name;
    uint64_t shortMs, shortBytes, stepMs, stepBytes;
  } cases[] = {{"by output", 0, kAskBytes - 64, 0, 32}, {"by age", kAskMs - 1, 32, 1, 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    std::vector<unsigned char> got(32);
    ASSERT_EQ(HAVLO_OK, FirstCall(&got, SeedOf(1)));
    FakeNowMs += c.shortMs;
    ASSERT_TRUE(Drain(c.shortBytes, 4096));
    EXPECT_EQ(0u, RequestsWaiting(standIn_)) << "asked before the bound";
    FakeNowMs += c.stepMs;
    ASSERT_TRUE(Drain(c.stepBytes, 4096));
    RandomRequest request;
    ASSERT_TRUE(TakeSeedRequest(standIn_, nullptr, &request)) << "no reseed asked at the bound";
    // While it is not answered, calls go on from the current seed and ask
    // nothing more.
    ASSERT_TRUE(Drain(kAskBytes, 4096));
    EXPECT_EQ(0u, RequestsWaiting(standIn_)) << "asked again while one was on its way";
    ASSERT_TRUE(StandInAnswer(request, SeedOf(9).data()));
    TearDown();
    library_ = nullptr;
    SetUp();
  }
}

TEST_F(SeededRandom, TenMinutesAfterTheLastSeedCallsFailUntilTheReseedHasCome) {
  RandomRequest request;
  ASSERT_NO_FATAL_FAILURE(ReseedAskedAndHeld(&request));
  FakeNowMs += HAVLO_RESEED_HARD_MS - kAskMs - 1;
  ASSERT_TRUE(Drain(32, 32));
  FakeNowMs += 1;
  std::vector<unsigned char> bytes(32, 0xA5);
  EXPECT_EQ(HAVLO_E_RESEED_OVERDUE, seeded_(bytes.data(), 32, 0));
  EXPECT_EQ(std::vector<unsigned char>(32, 0xA5), bytes) << "the buffer was written";
  EXPECT_STREQ("the client's random generator was not reseeded in time: the havlo service did "
               "not answer", text_(HAVLO_E_RESEED_OVERDUE));
  ASSERT_TRUE(StandInAnswer(request, SeedOf(9).data()));
  EXPECT_TRUE(WaitUntil([&] { return seeded_(bytes.data(), 32, 0) == HAVLO_OK; }))
      << "still failing after the reseed";
}

TEST_F(SeededRandom, AfterAGibibyteFromOneSeedCallsFailUntilTheReseedHasCome) {
  RandomRequest request;
  ASSERT_NO_FATAL_FAILURE(ReseedAskedAndHeld(&request));
  // 64 bytes so far. A call whose first generator request fits below the
  // bound and whose second does not fails, and what the first wrote is
  // not left in the buffer.
  ASSERT_TRUE(Drain(HAVLO_RESEED_HARD_BYTES - 64 - CTR_DRBG_MAX_REQUEST_BYTES - 1000, 65536));
  std::vector<unsigned char> bytes(CTR_DRBG_MAX_REQUEST_BYTES + 2000, 0xA5);
  EXPECT_EQ(HAVLO_E_RESEED_OVERDUE, seeded_(bytes.data(), (unsigned long)bytes.size(), 0));
  std::vector<unsigned char> expected(CTR_DRBG_MAX_REQUEST_BYTES, 0);
  expected.resize(bytes.size(), 0xA5);
  EXPECT_TRUE(expected == bytes) << "the buffer holds what came before the bound";
  // The bytes of the failed call count: up to the bound itself calls
  // succeed, and the byte after it fails.
  ASSERT_TRUE(Drain(1000, 65536));
  EXPECT_EQ(HAVLO_E_RESEED_OVERDUE, seeded_(bytes.data(), 1, 0));
  ASSERT_TRUE(StandInAnswer(request, SeedOf(9).data()));
  EXPECT_TRUE(WaitUntil([&] { return seeded_(bytes.data(), 1, 0) == HAVLO_OK; }))
      << "still failing after the reseed";
}

// A thread that cannot be started: the reseed is asked again once the
// retry time has passed.
typedef HANDLE(WINAPI *ThreadCall)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                   DWORD, LPDWORD);
HANDLE WINAPI NoThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST_F(SeededRandom, AReseedWhoseThreadCouldNotStartIsAskedAgainASecondLater) {
  Load();
  std::vector<unsigned char> got(32);
  ASSERT_EQ(HAVLO_OK, FirstCall(&got, SeedOf(1)));
  ThreadCall real = (ThreadCall)ReplaceImportIn(library_, "kernel32.dll", "CreateThread", (void *)NoThread);
  ASSERT_NE(nullptr, real);
  FakeNowMs += kAskMs;
  EXPECT_TRUE(Drain(32, 32)) << "the call failed with its reseed";
  RestoreImportIn(library_, "kernel32.dll", (void *)NoThread, (void *)real);
  FakeNowMs += 999;
  EXPECT_TRUE(Drain(32, 32));
  EXPECT_EQ(0u, RequestsWaiting(standIn_)) << "asked again before the retry time";
  FakeNowMs += 1;
  EXPECT_TRUE(Drain(32, 32));
  RandomRequest request;
  ASSERT_TRUE(TakeSeedRequest(standIn_, nullptr, &request)) << "never asked again";
  ASSERT_TRUE(StandInAnswer(request, SeedOf(9).data()));
}

// ---- Threads

struct Worker {
  SeededCall seeded;
  std::vector<std::vector<unsigned char>> outputs;
  int failures;
};

DWORD WINAPI WorkerThread(LPVOID parameter) {
  Worker *worker = (Worker *)parameter;
  for (auto &out : worker->outputs) {
    if (worker->seeded(out.data(), (unsigned long)out.size(), TEST_SETTLE_MS) != HAVLO_OK) worker->failures++;
  }
  return 0;
}

TEST_F(SeededRandom, ManyThreadsAtOnceAllGetTheirBytesAndNoTwoTheSame) {
  Load();
  std::vector<unsigned char> got(32);
  ASSERT_EQ(HAVLO_OK, FirstCall(&got, SeedOf(1)));
  Server server = {standIn_, 0, 0};
  HANDLE serverThread = CreateThread(nullptr, 0, ServerThread, &server, 0, nullptr);
  ASSERT_NE(nullptr, serverThread);
  const int kThreads = 16, kCalls = 400;
  std::vector<Worker> workers(kThreads);
  std::vector<HANDLE> threads;
  for (Worker &worker : workers) {
    worker.seeded = seeded_;
    worker.failures = 0;
    for (int i = 0; i < kCalls; i++) worker.outputs.emplace_back(16 + (i % 5) * 600, 0);
    threads.push_back(CreateThread(nullptr, 0, WorkerThread, &worker, 0, nullptr));
    ASSERT_NE(nullptr, threads.back());
  }
  for (HANDLE thread : threads) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, TEST_LONG_MS));
    CloseHandle(thread);
  }
  std::set<std::vector<unsigned char>> seen;
  for (const Worker &worker : workers) {
    EXPECT_EQ(0, worker.failures);
    for (const auto &out : worker.outputs) {
      std::vector<unsigned char> head(out.begin(), out.begin() + 16);
      EXPECT_TRUE(seen.insert(head).second) << "two calls got the same bytes";
    }
  }
  // The threads beyond the first generator's asked for seeds of their own.
  EXPECT_GE(server.answered, 1);
  server.stop = 1;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(serverThread, TEST_SETTLE_MS));
  CloseHandle(serverThread);
}

}  // namespace
