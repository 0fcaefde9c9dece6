// The gatherer thread with the real generator, a scripted clock and a
// scripted PDH, and the seed file in the Windows directory of the prefix.
#include <windows.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include "crypto/sha1.h"
#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/gatherer.h"
#include "generator/generator.h"
#include "generator/seed_file.h"
#include "wait_until.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool GathererUsed = false;

Bytes Le32(uint32_t v) {
  return {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
}

class Gatherer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GathererUsed) GTEST_SKIP() << "needs a process of its own (ctest runs each case alone)";
    GathererUsed = true;
    ASSERT_EQ(SeedFilePath(path), 1);
    DeleteFileA(path);
    FakePdhReset();
    stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FakeClockWatch(stop);
  }
  void TearDown() override {
    if (thread != nullptr) {
      SetEvent(stop);
      WaitForSingleObject(thread, 30000);
      CloseHandle(thread);
    }
    if (stop != nullptr) CloseHandle(stop);
    DeleteFileA(path);
  }

  void WriteSeedFile(const Bytes &bytes) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
  }

  Bytes ReadSeedFile() {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Bytes();
    Bytes bytes(64);
    DWORD got = 0;
    ReadFile(file, bytes.data(), (DWORD)bytes.size(), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }

  void Start() { thread = CreateThread(nullptr, 0, GathererThread, stop, 0, nullptr); }

  // Stops the thread and waits (bounded) for it to end.
  void StopAndFinish() {
    SetEvent(stop);
    ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0) << "the gatherer did not end";
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    thread = nullptr;
  }

  // The key of the first seeding after a first pass that read the clock
  // at 100.990, 101.005 and 102.250 with the restored key given.
  Bytes FirstSeedKey(const Bytes &restored) {
    Bytes samples = Le32(15000);
    Bytes seconds = Le32(102), micro = Le32(250000);
    samples.insert(samples.end(), seconds.begin(), seconds.end());
    samples.insert(samples.end(), micro.begin(), micro.end());
    samples.insert(samples.end(), restored.begin(), restored.end());
    Sha1Context sha;
    Sha1Init(&sha);
    Sha1Update(&sha, samples.data(), (int32_t)samples.size());
    unsigned char digest[20];
    Sha1Final(digest, &sha);
    return Bytes(digest, digest + 16);
  }

  // With no counter source the level never reaches 1.0: the key in force
  // at stop is that of the first seeding.
  Bytes RunWithoutOutput() {
    FakePdh.failOpen = true;
    FakeClockScript({{100, 990}, {101, 5}, {102, 250}});
    Start();
    EXPECT_TRUE(WaitUntil([] { return FakeClockReads() >= 3; }));
    StopAndFinish();
    return ReadSeedFile();
  }

  char path[SEED_FILE_PATH_CHARS];
  HANDLE stop = nullptr;
  HANDLE thread = nullptr;
};

TEST_F(Gatherer, WithoutASeedFileTheFirstSeedingHashesTheFirstPassAndSixteenZeros) {
  // Also: a stop while the level can never reach 1.0 still ends the thread
  // and saves the key.
  EXPECT_EQ(RunWithoutOutput(), FirstSeedKey(Bytes(16, 0)));
}

TEST_F(Gatherer, SeedFileIsRestoredAndSavedAsRawBytes) {
  Bytes restored = {10, 13, 26, 10, 13, 10, 0, 255, 26, 26, 13, 13, 10, 1, 2, 3};
  WriteSeedFile(restored);
  Bytes saved = RunWithoutOutput();
  EXPECT_EQ(saved.size(), 16u);
  EXPECT_EQ(saved, FirstSeedKey(restored));
}

TEST_F(Gatherer, FiveByteSeedFileReplacesTheFirstFiveKeyBytes) {
  Bytes five = {10, 13, 26, 7, 9};
  WriteSeedFile(five);
  Bytes restored = five;
  restored.resize(16, 0);
  EXPECT_EQ(RunWithoutOutput(), FirstSeedKey(restored));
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
  FakeObject many{"Process", {"a"}, {}};
  for (int c = 0; c < 40; c++) many.counters.push_back("c" + std::to_string(c));
  FakePdh.objects = {many};
  Start();
  ASSERT_TRUE(WaitUntil([] { return FakeClockReads() >= 3; }));
  ASSERT_TRUE(WaitUntil([] { return EntropyLevel() == 1.0; })) << "output must come";
  // The thread is in its one-second pause once the clock rests: a pass
  // reads it at least every few milliseconds.
  LONG reads = FakeClockReads();
  DWORD restingSince = GetTickCount();
  ASSERT_TRUE(WaitUntil([&] {
    LONG now = FakeClockReads();
    if (now != reads) {
      reads = now;
      restingSince = GetTickCount();
    }
    return GetTickCount() - restingSince >= 400;
  }));
  StopAndFinish();
  EXPECT_EQ(FakeClockReadsAfterStop(), 0);
  EXPECT_EQ(ReadSeedFile().size(), 16u);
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

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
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

  // Applied to a new file and to one that existed with another list.
  for (int existing = 0; existing < 2; existing++) {
    DeleteFileA(path);
    if (existing) {
      PSECURITY_DESCRIPTOR everyone = nullptr;
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                       &everyone, nullptr));
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, everyone, FALSE};
      HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      CloseHandle(file);
      LocalFree(everyone);
    }
    HANDLE file = SeedFileOpenForWriting(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "existing " << existing;
    EXPECT_EQ(SeedFileRestrict(file), 1);
    CloseHandle(file);
  }
}

}  // namespace
