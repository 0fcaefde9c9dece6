// The gatherer thread with the real generator, a scripted clock and a
// scripted PDH, and the seed file in a Windows directory of the program's
// own (own_windows_directory.h).
#include <windows.h>
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include <stdio.h>

#include "child_process.h"
#include "counting_seed_file.h"
#include "crypto/sha1.h"
#include "failing_seed_access.h"
#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/clock_sample.h"
#include "generator/counter_source.h"
#include "generator/gatherer.h"
#include "generator/generator.h"
#include "generator/jitter_source.h"
#include "generator/reservoir.h"
#include "generator/seed_file.h"
#include "generator/sources.h"
#include "generator/timing_source.h"
#include "observed_pause.h"
#include "tests/support/bounds.h"
#include "tests/support/seed_file.h"
#include "tests/support/wait.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Le32(uint32_t v) {
  return {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
}

// How long the killed-process case's child waits to be killed, and its
// parent for the child's report.
const DWORD KILLED_CHILD_WAITS_MS = TEST_LONG_MS;

std::string Hex(const Bytes &bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char b : bytes) {
    snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}

// The bytes of a string of hexadecimal digit pairs; empty if it is not one.
Bytes FromHex(const std::string &hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned value = 0;
    if (sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1) return Bytes();
    bytes.push_back((unsigned char)value);
  }
  return hex.size() % 2 == 0 ? bytes : Bytes();
}

// Forty counters that wander. They are fed but earn nothing: the output
// comes from the timing source's steps and the jitter source, whose
// readings of the stand-in's time-stamp counter wander.
FakeObject FortyCounters() {
  FakeObject many{"Process", {"a"}, {}};
  for (int c = 0; c < 40; c++) many.counters.push_back("c" + std::to_string(c));
  return many;
}

// The key in force.
Bytes KeyInForce() {
  Bytes key(16);
  SeedKeyCopy(key.data());
  return key;
}

// The generator, the sources and the clock as in a process that has just
// started,
// whatever the case before left.
void StartAfresh() {
  FakeClockReset();
  GeneratorReset();
  TimingSourceForget();
  ClockSampleForget();
  JitterSourceForget();
}

// A read that waits as long as needed, on a thread of its own.
struct Read {
  int32_t count = 0;
  Bytes got;
  int32_t result = -1;
  HANDLE thread = nullptr;
};

DWORD WINAPI RunRead(LPVOID parameter) {
  Read *read = static_cast<Read *>(parameter);
  read->result = ReservoirReadWithin(read->got.data(), read->count, INFINITE);
  return 0;
}

void StartRead(Read *read, int32_t count) {
  read->count = count;
  read->got.assign((size_t)count, 0);
  read->thread = CreateThread(nullptr, 0, RunRead, read, 0, nullptr);
}

// Whether the read returned within the (generous) bound.
bool FinishRead(Read *read) {
  bool ended = WaitForSingleObject(read->thread, TEST_SETTLE_MS) == WAIT_OBJECT_0;
  if (!ended) {
    GeneratorStop();  // so that the thread ends with the test
    WaitForSingleObject(read->thread, TEST_SETTLE_MS);
  }
  CloseHandle(read->thread);
  read->thread = nullptr;
  return ended;
}

// Waits until the gatherer rests in its pause, which it enters only with
// the reservoir full.
bool AwaitPause() {
  return WaitUntil([] { return GathererWaitsUnderWay() == 1 && ReservoirFullNow(); },
                   TEST_LONG_MS);
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Whether the file's access list, as the platform reads it back, grants
// Everyone anything.
bool EveryoneHasAccess(const char *path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            (DWORD)ERROR_SUCCESS);
  bool everyone = dacl == nullptr;  // no list at all: everyone may do anything
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; i++) {
    ACCESS_ALLOWED_ACE *ace = nullptr;
    if (GetAce(dacl, i, (LPVOID *)&ace) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        IsWellKnown(&ace->SidStart, WinWorldSid)) {
      everyone = true;
    }
  }
  LocalFree(descriptor);
  return everyone;
}

class Gatherer : public ::testing::Test {
 protected:
  void SetUp() override {
    StartAfresh();
    ASSERT_EQ(SeedFilePath(path), 1);
    DeleteFileA(path);
    FakePdhReset();
    // The time-stamp counter's readings wander, so that the timing
    // source's steps and the jitter source earn credit.
    FakeCounterWander(2026);
    stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FakeClockWatch(stop);
  }
  void TearDown() override {
    ChildClose(&child);  // before the files go: a live child could still save
    if (thread != nullptr) {
      SetEvent(stop);
      WaitForSingleObject(thread, TEST_SETTLE_MS);
      CloseHandle(thread);
    }
    if (stop != nullptr) CloseHandle(stop);
    DeleteFileA(path);
    RemoveDirectoryA(path);  // a case's obstacle, also when it failed
    DeleteFileA(NewPath().c_str());
  }

  std::string NewPath() {
    char fresh[SEED_FILE_PATH_CHARS];
    SeedFileNewPath(path, fresh);
    return fresh;
  }

  // Writes a file of those bytes at path (the seed file by default) that
  // grants Everyone full access.
  void WriteSeedFile(const Bytes &bytes, const char *at = nullptr) {
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                     &everyone, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, everyone, FALSE};
    const char *target = at != nullptr ? at : path;
    DeleteFileA(target);
    HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
    LocalFree(everyone);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
  }

  Bytes ReadSeedFile() { return SeedFileBytes(path); }

  void Start() { thread = CreateThread(nullptr, 0, GathererThread, stop, 0, nullptr); }

  // Stops the thread and waits (bounded) for it to end.
  void StopAndFinish() {
    SetEvent(stop);
    ASSERT_EQ(WaitForSingleObject(thread, TEST_SETTLE_MS), WAIT_OBJECT_0) << "the gatherer did not end";
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    thread = nullptr;
  }

  // The key of the first seeding after a first pass that read the clock
  // at 100.990, 101.005 and 102.250 with the restored key given, on a
  // machine whose time-stamp counter is not invariant (no steps, no
  // jitter): its timing, clock and duration samples, then the key.
  Bytes FirstSeedKey(const Bytes &restored) {
    Bytes samples = Le32(15000);
    Bytes seconds = Le32(102), micro = Le32(250000);
    samples.insert(samples.end(), seconds.begin(), seconds.end());
    samples.insert(samples.end(), micro.begin(), micro.end());
    const std::vector<uint64_t> &counts = FakeCounterReadings();
    EXPECT_GE(counts.size(), 2u);
    uint64_t duration = counts.size() >= 2 ? counts[1] - counts[0] : 0;
    Bytes low = Le32((uint32_t)duration), high = Le32((uint32_t)(duration >> 32));
    samples.insert(samples.end(), low.begin(), low.end());
    samples.insert(samples.end(), high.begin(), high.end());
    samples.insert(samples.end(), restored.begin(), restored.end());
    Sha1Context sha;
    Sha1Init(&sha);
    Sha1Update(&sha, samples.data(), (int32_t)samples.size());
    unsigned char digest[20];
    Sha1Final(digest, &sha);
    return Bytes(digest, digest + 16);
  }

  // With no time-stamp counter to time the steps and the jitter on, and no
  // counter source, nothing is credited and the level never reaches 1.0:
  // the key in force at stop is that of the first seeding.
  Bytes RunWithoutOutput() {
    FakeCyclesInvariant(false);
    FakePdh.failOpen = true;
    FakeClockScript({{100, 990}, {101, 5}, {102, 250}});
    Start();
    EXPECT_TRUE(WaitUntil([] { return FakeClockReads() >= 3; }));
    StopAndFinish();
    return ReadSeedFile();
  }

  // Starts the gatherer over forty counters and feeds blocks from this
  // thread until the pool rekeys: 31 fill the reservoir, then every one
  // goes to the pool. The new key in force into rekeyed.
  void StartAndRekey(Bytes *rekeyed) {
    FakePdh.objects = {FortyCounters()};
    Start();
    ASSERT_TRUE(WaitUntil([] { return FakeClockReads() >= 6; })) << "seeded on the first pass";
    Bytes seeded = KeyInForce();
    unsigned char byte = 1;
    for (int blocks = 0; KeyInForce() == seeded; blocks++) {
      ASSERT_LT(blocks, 200) << "no rekey";
      AddSample(0, &byte, 1, 70);
      AddSample(1, &byte, 1, 70);
    }
    *rekeyed = KeyInForce();
  }

  char path[SEED_FILE_PATH_CHARS];
  HANDLE stop = nullptr;
  HANDLE thread = nullptr;
  ChildProcess child;
};

TEST_F(Gatherer, WithoutASeedFileTheFirstSeedingHashesTheFirstPassAndSixteenZeros) {
  // Also: a stop while the level can never reach 1.0 still ends the thread
  // and saves the key.
  Bytes saved = RunWithoutOutput();
  EXPECT_EQ(saved, FirstSeedKey(Bytes(16, 0)));
}

TEST_F(Gatherer, SeedFileIsRestoredAndSavedAsRawBytes) {
  Bytes restored = {10, 13, 26, 10, 13, 10, 0, 255, 26, 26, 13, 13, 10, 1, 2, 3};
  WriteSeedFile(restored);
  Bytes saved = RunWithoutOutput();
  EXPECT_EQ(saved.size(), 16u);
  EXPECT_EQ(saved, FirstSeedKey(restored));
}

// The key of the first seeding is saved at once, so that two starts (two
// crashes in a row before the first rekey, say) never run from one key.
TEST_F(Gatherer, TheFirstSeedingsKeyIsSavedWhileItRuns) {
  Bytes restored = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  WriteSeedFile(restored);
  // No output, so no rekey: the key stays the first seeding's.
  FakeCyclesInvariant(false);
  FakePdh.failOpen = true;
  Start();
  ASSERT_TRUE(WaitUntil([] { return FakeClockReads() >= 3; })) << "the first pass";
  // A read while the save is under way finds no whole file: wait for a
  // whole one that is no longer the restored key.
  Bytes saved;
  ASSERT_TRUE(WaitUntil([&] {
    saved = ReadSeedFile();
    return saved.size() == 16 && saved != restored;
  })) << "the restored key is still the saved one";
  EXPECT_EQ(saved, KeyInForce());
  StopAndFinish();
}

TEST_F(Gatherer, FiveByteSeedFileReplacesTheFirstFiveKeyBytes) {
  Bytes five = {10, 13, 26, 7, 9};
  WriteSeedFile(five);
  Bytes restored = five;
  restored.resize(16, 0);
  Bytes saved = RunWithoutOutput();
  EXPECT_EQ(saved, FirstSeedKey(restored));
}

TEST_F(Gatherer, CountersAreCollectedOnPassesTenTwentyAndThirty) {
  FakePdh.objects = {{"Process", {"a"}, {"x"}}};
  Start();
  ASSERT_TRUE(WaitUntil([] { return InterlockedCompareExchange(&FakePdh.collections, 0, 0) >= 3; }));
  StopAndFinish();
  // Three clock readings a pass, one more for each collection before.
  ASSERT_GE(FakePdh.clockReadsAtCollection.size(), 3u);
  std::vector<LONG> first(FakePdh.clockReadsAtCollection.begin(),
                          FakePdh.clockReadsAtCollection.begin() + 3);
  EXPECT_EQ(first, (std::vector<LONG>{30, 61, 92}));
}

TEST_F(Gatherer, StopDuringThePauseEndsWithoutAnotherPass) {
  FakePdh.objects = {FortyCounters()};
  Start();
  ASSERT_TRUE(AwaitPause());
  StopAndFinish();
  EXPECT_EQ(FakeClockReadsAfterStop(), 0);
  EXPECT_EQ(ReadSeedFile().size(), 16u);
}

// A yield of a loaded scheduler gives the time slice away and comes back
// late: a pass of 10000 can last minutes. The stop is seen within a few
// hundred yields, and the unfinished pass feeds nothing (its second clock
// reading is never taken); the key in force is saved in time.
TEST_F(Gatherer, AStopIsNoticedWithinAPassOfASlowScheduler) {
  FakePdh.objects = {FortyCounters()};
  FakeYieldDelay(1);
  Start();
  ASSERT_TRUE(WaitUntil([] { return FakeYields() >= 300; })) << "within the first pass";
  LONG yieldsAtStop = FakeYields();
  StopAndFinish();
  EXPECT_LE(FakeYields() - yieldsAtStop, 250 + 1);
  EXPECT_EQ(FakeClockReads(), 1) << "only the pass's first reading";
  EXPECT_EQ(ReadSeedFile(), Bytes(16, 0)) << "the key in force: none was ever seeded";
}

// A pass that is quick looks at the stop only at its end: a stop before
// the first pass ends the thread after it, at any level; passes never go
// on after a stop.
TEST_F(Gatherer, AStopBeforeTheFirstPassEndsTheThreadAfterIt) {
  FakePdh.objects = {FortyCounters()};
  SetEvent(stop);
  Start();
  ASSERT_EQ(WaitForSingleObject(thread, TEST_SETTLE_MS), WAIT_OBJECT_0);
  EXPECT_EQ(FakeYields(), TIMING_YIELDS);
  EXPECT_EQ(FakeClockReads(), 3);
  StopAndFinish();
}

// Until the reservoir is full, passes follow one another without pause (in
// this build a pause never ends by itself); once it is full the gatherer
// rests.
TEST_F(Gatherer, PassesRunWithoutPauseUntilTheReservoirIsFull) {
  FakePdh.objects = {FortyCounters()};
  Start();
  ASSERT_TRUE(WaitUntil([] { return ReservoirFullNow() != 0; }, TEST_LONG_MS))
      << "the gatherer paused before the reservoir was full";
  ASSERT_TRUE(AwaitPause()) << "passes go on with a full reservoir";
  StopAndFinish();
  EXPECT_EQ(FakeClockReadsAfterStop(), 0);
}

// A counter source whose first open fails is opened again (this build
// tries again a millisecond later); the output never waited for it.
TEST_F(Gatherer, ACounterSourceThatCouldNotBeOpenedIsOpenedAgain) {
  FakePdh.objects = {FortyCounters()};
  FakePdh.failOpens = 1;
  Start();
  Read read;
  StartRead(&read, 8);
  ASSERT_TRUE(FinishRead(&read)) << "no output while the counter source failed its first open";
  EXPECT_EQ(read.result, 8);
  ASSERT_TRUE(WaitUntil([] { return FakePdh.failOpens == 0 && FakePdh.opens >= 2; }))
      << "not opened again";
  StopAndFinish();
}

DWORD WINAPI FeedOneUnit(LPVOID) {
  unsigned char byte = 2;
  AddSample(1, &byte, 1, 1);
  return 0;
}

// The values of a collection go to the generator run by run, each read
// before its run is fed and without the generator's lock: while the
// second run is read, another thread's sample gets the lock, makes a
// block, and the reader that waits gets it.
TEST(CounterRuns, AReaderIsServedWhileTheNextRunIsRead) {
  StartAfresh();
  FakePdhReset();
  FakeClockScript({});
  FakeObject many{"Thread", {"t"}, {}};
  for (int c = 0; c < 3 * COUNTER_RUN_SAMPLES; c++) many.counters.push_back("c" + std::to_string(c));
  FakePdh.objects = {many};
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  ASSERT_EQ(GeneratorInit(), 1);
  GathererRegister();
  FirstSeed();
  // Counter values earn nothing: entries 0 and 1 stand one unit short of
  // a block, which a sample of entry 1 from another thread completes once
  // the collection's second run is being read.
  GathererCounterPass(query);
  unsigned char byte = 1;
  AddSample(0, &byte, 1, 70);
  AddSample(1, &byte, 1, 64);
  Read read;
  StartRead(&read, 8);
  ASSERT_TRUE(WaitUntil([] { return WaitForSingleObject(ReservoirDemandEvent(), 0) == WAIT_OBJECT_0; }))
      << "the reader waits for output";
  HANDLE feeder = CreateThread(nullptr, 0, FeedOneUnit, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(feeder, nullptr);
  FakePdh.waitAtRead = COUNTER_RUN_SAMPLES + 10;
  FakePdh.readResumes = feeder;
  FakePdh.readWaitsFor = read.thread;
  GathererCounterPass(query);
  EXPECT_TRUE(FakePdh.readWaitEnded) << "the reader was not served between the runs";
  ASSERT_TRUE(FinishRead(&read));
  EXPECT_EQ(read.result, 8);
  EXPECT_EQ(WaitForSingleObject(feeder, TEST_SETTLE_MS), (DWORD)WAIT_OBJECT_0);
  CloseHandle(feeder);
  CounterSourceClose(&query);
}

TEST_F(Gatherer, AReaderThatWaitsEndsThePauseAndTheReservoirIsFilledAgain) {
  FakePdh.objects = {FortyCounters()};
  Start();
  ASSERT_TRUE(AwaitPause());
  // More than the reservoir holds: the read waits, which ends the pause.
  Read read;
  StartRead(&read, RESERVOIR_STORAGE_BYTES + 24);
  ASSERT_TRUE(FinishRead(&read)) << "the gatherer went on pausing while a read waited";
  EXPECT_EQ(read.result, RESERVOIR_STORAGE_BYTES + 24);
  // With no read waiting, passes go on until it is full; then it pauses
  // again, and a stop ends that pause.
  ASSERT_TRUE(AwaitPause());
  StopAndFinish();
  EXPECT_EQ(FakeClockReadsAfterStop(), 0);
}

TEST_F(Gatherer, AKeyFromAPoolRekeyIsSavedWhileItRuns) {
  Bytes rekeyed;
  ASSERT_NO_FATAL_FAILURE(StartAndRekey(&rekeyed));
  // A read that waits ends the pause: the gatherer's next pass saves. The
  // gatherer may have filled the reservoir and paused before the rekey, so
  // the read asks for a block more than it holds.
  Read read;
  StartRead(&read, RESERVOIR_STORAGE_BYTES + 8);
  ASSERT_TRUE(WaitUntil([&] { return ReadSeedFile() == rekeyed; }))
      << "the seed file does not hold the key in force";
  EXPECT_EQ(KeyInForce(), rekeyed);
  ASSERT_TRUE(FinishRead(&read));
  StopAndFinish();
}

TEST_F(Gatherer, ASaveThatFailsIsNotTriedAgainAtEveryPass) {
  // A directory in the seed file's place: no save can succeed.
  ASSERT_TRUE(CreateDirectoryA(path, nullptr));
  const LONG before = SeedFileSaves();  // the cases before this one's
  Bytes rekeyed;
  ASSERT_NO_FATAL_FAILURE(StartAndRekey(&rekeyed));
  ASSERT_EQ(SeedFileSaves() - before, 1) << "the first seeding's key, tried at the end of its pass";
  // Eight blocks more than the reservoir holds: some 260 passes back to
  // back, each of which ends with a key that differs from the saved one.
  Read read;
  StartRead(&read, RESERVOIR_STORAGE_BYTES + 64);
  LONG reads = FakeClockReads();
  ASSERT_TRUE(WaitUntil([&] { return FakeClockReads() >= reads + 3 * 100; }));
  EXPECT_EQ(SeedFileSaves() - before, 1) << "tried again within the minute";
  ASSERT_TRUE(FinishRead(&read));
  StopAndFinish();
  EXPECT_EQ(SeedFileSaves() - before, 2) << "the save at stop is tried once";
  EXPECT_TRUE(RemoveDirectoryA(path)) << "the directory was touched";
}

// The child of AKeyFromAPoolRekeySurvivesAKilledProcess: it rekeys as
// above, reports the key on a line "rekeyed HEX" once the seed file holds
// it, and waits to be killed with its gatherer running.
TEST_F(Gatherer, KilledChildRekeysAndWaits) {
  if (!IsChildProcess()) GTEST_SKIP() << "runs only as the child of the killed-process case";
  // From an earlier run: the file a kill must not leave.
  WriteSeedFile({1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219});
  Bytes rekeyed;
  ASSERT_NO_FATAL_FAILURE(StartAndRekey(&rekeyed));
  // More than the reservoir holds: the read waits, which ends the pause.
  Read read;
  StartRead(&read, RESERVOIR_STORAGE_BYTES + 8);
  // Reported even when the save never comes, so that the parent's check
  // of the file shows that fault.
  EXPECT_TRUE(WaitUntil([&] { return ReadSeedFile() == rekeyed; })) << "not saved";
  ASSERT_EQ(WaitForSingleObject(thread, 0), (DWORD)WAIT_TIMEOUT) << "the gatherer ended";
  printf("rekeyed %s\n", Hex(rekeyed).c_str());
  fflush(stdout);
  // The bound only keeps a child whose parent is gone from staying.
  Sleep(KILLED_CHILD_WAITS_MS);
  ADD_FAILURE() << "not killed";
  FinishRead(&read);
}

TEST_F(Gatherer, AKeyFromAPoolRekeySurvivesAKilledProcess) {
  ASSERT_EQ(ChildStart(&child, "Gatherer.KilledChildRekeysAndWaits"), 1);
  std::string hex;
  ASSERT_EQ(ChildAwaitLine(&child, "rekeyed ", KILLED_CHILD_WAITS_MS, &hex), 1)
      << "the child reported no key:\n" << child.received;
  Bytes rekeyed = FromHex(hex);
  ASSERT_EQ(rekeyed.size(), 16u) << hex;
  ASSERT_EQ(ChildKill(&child, TEST_SETTLE_MS), 1) << "the child did not end";
  DWORD code = 0;
  GetExitCodeProcess(child.program.process, &code);
  EXPECT_EQ(code, (DWORD)CHILD_PROCESS_KILLED) << "the child ended before the kill";
  EXPECT_EQ(ReadSeedFile(), rekeyed) << "the kill lost the rekey's key; the child said:\n"
                                     << child.received;
  EXPECT_EQ(GetFileAttributesA(NewPath().c_str()), INVALID_FILE_ATTRIBUTES) << "new file left";
  // Started again, the gatherer seeds from the key the kill left.
  Bytes saved = RunWithoutOutput();
  EXPECT_EQ(saved, FirstSeedKey(rekeyed));
}

TEST(SeedFilePath, IsNeitherMadeFromAFailedNorFromATooLongWindowsDirectory) {
  char path[SEED_FILE_PATH_CHARS];
  EXPECT_EQ(SeedFilePathJoin("C:\\windows", 10, path), 1);
  EXPECT_STREQ(path, "C:\\windows\\havlo.dat");
  std::string longest(249, 'x');  // with "\\havlo.dat", 259 characters and the terminator
  EXPECT_EQ(SeedFilePathJoin(longest.c_str(), 249, path), 1);
  EXPECT_EQ(strlen(path), 259u);
  std::string tooLong(250, 'x');
  EXPECT_EQ(SeedFilePathJoin(tooLong.c_str(), 250, path), 0);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(SeedFilePathJoin("", 0, path), 0);
  EXPECT_EQ(SeedFilePathJoin("", 300, path), 0) << "GetWindowsDirectoryA's answer for a small buffer";
  EXPECT_STREQ(path, "");
}

TEST_F(Gatherer, SeedFileAccessIsOnlyLocalSystemAndAdministrators) {
  PSECURITY_DESCRIPTOR descriptor = SeedFileDescriptor();
  ASSERT_NE(descriptor, nullptr);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 2);
  bool system = false, administrators = false;
  for (DWORD i = 0; i < dacl->AceCount; i++) {
    ACCESS_ALLOWED_ACE *ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, (LPVOID *)&ace));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, (DWORD)FILE_ALL_ACCESS);
    PSID sid = &ace->SidStart;
    system = system || IsWellKnown(sid, WinLocalSystemSid);
    administrators = administrators || IsWellKnown(sid, WinBuiltinAdministratorsSid);
  }
  EXPECT_TRUE(system);
  EXPECT_TRUE(administrators);
  LocalFree(descriptor);
}

TEST_F(Gatherer, SavingReplacesAWideSeedFileWithOneOfTheRestrictedList) {
  Bytes restored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  WriteSeedFile(restored);
  ASSERT_TRUE(EveryoneHasAccess(path)) << "the fixture must start from a wide list";
  Bytes saved = RunWithoutOutput();
  EXPECT_EQ(saved, FirstSeedKey(restored));
  // Wine keeps only the list a file is created with, as it reads it back.
  EXPECT_FALSE(EveryoneHasAccess(path));
  EXPECT_EQ(GetFileAttributesA(NewPath().c_str()), INVALID_FILE_ATTRIBUTES) << "new file left";
}

// An open counter source is never opened again; one that cannot open is
// tried once GATHERER_REOPEN_MS after its last try, and that try starts
// the wait anew.
TEST(CounterSourceReopen, OpensOnlyAClosedSourceAndOnlyOnceItsWaitIsOver) {
  FakePdhReset();
  FakePdh.objects = {{"Process", {"a"}, {"x"}}};
  PDH_HQUERY query = nullptr;
  DWORD lastTry = 5000;
  CounterSourceReopen(&query, &lastTry, 5000 + GATHERER_REOPEN_MS - 1);
  EXPECT_EQ(FakePdh.opens, 0) << "before its time";
  CounterSourceReopen(&query, &lastTry, 5000 + GATHERER_REOPEN_MS);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(FakePdh.opens, 1);
  for (DWORD later = 1; later <= 3; later++) {
    CounterSourceReopen(&query, &lastTry, 5000 + GATHERER_REOPEN_MS * (later + 1));
  }
  EXPECT_EQ(FakePdh.opens, 1) << "an open source opened again";
  CounterSourceClose(&query);

  FakePdh.failOpen = true;
  DWORD now = lastTry + GATHERER_REOPEN_MS;
  CounterSourceReopen(&query, &lastTry, now);
  EXPECT_EQ(FakePdh.opens, 2);
  EXPECT_EQ(lastTry, now) << "the failed try starts the wait anew";
  CounterSourceReopen(&query, &lastTry, now + GATHERER_REOPEN_MS - 1);
  EXPECT_EQ(FakePdh.opens, 2) << "tried again before its time";
  EXPECT_EQ(query, nullptr);
}

TEST(SeedFileRetry, AFailedSaveWaitsAMinuteThenTwiceAsLongUpToSixteenMinutes) {
  SeedFileRetry retry = {0, 0};
  DWORD now = 0xFFFFF000u;  // the schedule spans the tick count's wrap
  EXPECT_TRUE(SeedFileRetryDue(&retry, now));
  const DWORD waits[] = {60000, 120000, 240000, 480000, 960000, 960000};
  for (DWORD wait : waits) {
    SeedFileRetryRecord(&retry, 0, now);
    EXPECT_FALSE(SeedFileRetryDue(&retry, now + wait - 1)) << wait;
    EXPECT_TRUE(SeedFileRetryDue(&retry, now + wait)) << wait;
    now += wait + 5;  // tried a little late
  }
  SeedFileRetryRecord(&retry, 1, now);
  EXPECT_TRUE(SeedFileRetryDue(&retry, now));
  SeedFileRetryRecord(&retry, 0, now);
  EXPECT_FALSE(SeedFileRetryDue(&retry, now + 59999)) << "a success starts the schedule anew";
  EXPECT_TRUE(SeedFileRetryDue(&retry, now + 60000)) << "a success starts the schedule anew";
}

// What a save finds in its way, in a folder of its own: the seed file and
// the new file's name beside it.
struct SaveObstacle {
  const char *name;
  // Puts the obstacle in place over an old seed file; returns a handle to
  // close after the save, or INVALID_HANDLE_VALUE.
  HANDLE (*place)(const std::string &seed, const std::string &fresh);
  bool saved;
  bool newNameKept;  // what stood at the new file's name is still there
  bool inPlace;      // the seed file was opened to be written through in place
  int restrictFailures = 0;  // SeedFileRestrict calls that fail
};

HANDLE HoldSeed(const std::string &seed, DWORD share) {
  return CreateFileA(seed.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE StaleNewFile(const std::string &fresh, DWORD attributes) {
  HANDLE file = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, "stale", 5, &written, nullptr);
  CloseHandle(file);
  SetFileAttributesA(fresh.c_str(), attributes);
  return INVALID_HANDLE_VALUE;
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const SaveObstacle kSaveObstacles[] = {
    {"directory as the seed file",
     [](const std::string &seed, const std::string &) {
       DeleteFileA(seed.c_str());
       CreateDirectoryA(seed.c_str(), nullptr);
       return INVALID_HANDLE_VALUE;
     },
     false, false, false},
    {"holder sharing read, write and delete",
     [](const std::string &seed, const std::string &) { return HoldSeed(seed, kShareAll); }, true,
     false, true},
    {"holder sharing everything, the access list not applicable in place",
     [](const std::string &seed, const std::string &) { return HoldSeed(seed, kShareAll); }, false,
     false, true, 1},
    {"holder sharing read and write",
     [](const std::string &seed, const std::string &) {
       return HoldSeed(seed, FILE_SHARE_READ | FILE_SHARE_WRITE);
     },
     true, false, true},
    {"holder sharing read",
     [](const std::string &seed, const std::string &) { return HoldSeed(seed, FILE_SHARE_READ); },
     false, false, false},
    {"holder sharing nothing",
     [](const std::string &seed, const std::string &) { return HoldSeed(seed, 0); }, false, false,
     false},
    {"stale new file",
     [](const std::string &, const std::string &fresh) {
       return StaleNewFile(fresh, FILE_ATTRIBUTE_NORMAL);
     },
     true, false, false},
    {"read-only stale new file",
     [](const std::string &, const std::string &fresh) {
       return StaleNewFile(fresh, FILE_ATTRIBUTE_READONLY);
     },
     true, false, false},
    {"hidden system stale new file",
     [](const std::string &, const std::string &fresh) {
       return StaleNewFile(fresh, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
     },
     true, false, false},
    {"stale new file whose access list cannot be applied",
     [](const std::string &, const std::string &fresh) {
       return StaleNewFile(fresh, FILE_ATTRIBUTE_NORMAL);
     },
     false, false, false, 1},
    {"stale new directory",
     [](const std::string &, const std::string &fresh) {
       CreateDirectoryA(fresh.c_str(), nullptr);
       return INVALID_HANDLE_VALUE;
     },
     true, false, false},
    {"stale new directory with contents, which is not the service's to remove",
     [](const std::string &, const std::string &fresh) {
       CreateDirectoryA(fresh.c_str(), nullptr);
       StaleNewFile(fresh + "\\someone's", FILE_ATTRIBUTE_NORMAL);
       return INVALID_HANDLE_VALUE;
     },
     true, true, true},
    {"no seed file, and a directory with contents at the new file's name",
     [](const std::string &seed, const std::string &fresh) {
       DeleteFileA(seed.c_str());
       CreateDirectoryA(fresh.c_str(), nullptr);
       StaleNewFile(fresh + "\\someone's", FILE_ATTRIBUTE_NORMAL);
       return INVALID_HANDLE_VALUE;
     },
     true, true, true},
    {"read-only seed file",
     [](const std::string &seed, const std::string &) {
       SetFileAttributesA(seed.c_str(), FILE_ATTRIBUTE_READONLY);
       return INVALID_HANDLE_VALUE;
     },
     true, false, false},
    {"read-only seed file, and a directory with contents at the new file's name",
     [](const std::string &seed, const std::string &fresh) {
       SetFileAttributesA(seed.c_str(), FILE_ATTRIBUTE_READONLY);
       CreateDirectoryA(fresh.c_str(), nullptr);
       StaleNewFile(fresh + "\\someone's", FILE_ATTRIBUTE_NORMAL);
       return INVALID_HANDLE_VALUE;
     },
     true, true, true},
};

std::string ReadWhole(const std::string &path) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  char bytes[64];
  DWORD got = 0;
  ReadFile(file, bytes, sizeof bytes, &got, nullptr);
  CloseHandle(file);
  return std::string(bytes, got);
}

void RemoveObstacles(const std::string &folder, const std::string &seed, const std::string &fresh) {
  for (const std::string &name : {fresh + "\\someone's", fresh, seed}) {
    SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(name.c_str());
    RemoveDirectoryA(name.c_str());
  }
  RemoveDirectoryA(folder.c_str());
}

TEST(SeedFileSave, ReplacesOrRewritesInPlaceWhateverStandsInItsWay) {
  ASSERT_TRUE(UseWindowsCreateFileA());
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "havlo-save-obstacles";
  const std::string seed = folder + "\\havlo.dat";
  char freshPath[SEED_FILE_PATH_CHARS];
  SeedFileNewPath(seed.c_str(), freshPath);
  const std::string fresh = freshPath;
  const std::string old = "old seed file, longer than a key";
  const unsigned char key[SEED_FILE_KEY_BYTES] = {10, 13, 26, 0, 1, 2, 3, 4,
                                                  5,  6,  7,  8, 9, 10, 11, 12};
  const std::string keyBytes(reinterpret_cast<const char *>(key), sizeof key);
  for (const SaveObstacle &c : kSaveObstacles) {
    SCOPED_TRACE(c.name);
    RemoveObstacles(folder, seed, fresh);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    HANDLE file = CreateFileA(seed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, old.data(), (DWORD)old.size(), &written, nullptr);
    CloseHandle(file);
    HANDLE holder = c.place(seed, fresh);
    DWORD freshBefore = GetFileAttributesA(fresh.c_str());
    SeedFileRestrictFailures = c.restrictFailures;
    LONG writeThroughBefore = WriteThroughOpens();
    int saved = SeedFileSave(seed.c_str(), key);
    EXPECT_EQ(WriteThroughOpens() - writeThroughBefore, c.inPlace ? 1 : 0);
    EXPECT_EQ(SeedFileRestrictFailures, 0) << "the access list was not applied";
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(saved, c.saved ? 1 : 0);
    DWORD seedAttributes = GetFileAttributesA(seed.c_str());
    if (seedAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      EXPECT_FALSE(c.saved);
    } else {
      EXPECT_EQ(ReadWhole(seed), c.saved ? keyBytes : old);
    }
    if (c.newNameKept) {
      EXPECT_EQ(GetFileAttributesA(fresh.c_str()), freshBefore);
      EXPECT_EQ(ReadWhole(fresh + "\\someone's"), "stale");
    } else {
      EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES) << "new file left";
    }
  }
  RemoveObstacles(folder, seed, fresh);
  UsePlatformCreateFileA();
}

}  // namespace
