// The seed key across a crash of the service: the key that a pool rekey
// puts in force is in the seed file while the service runs, so that a
// service process that is killed leaves it for the next start.
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "client/havlo.h"
#include "crypto/byteorder.h"
#include "crypto/sha1.h"
#include "tests/service/service_fixture.h"
#include "tools/service_control.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string SeedFilePath(void) {
  char directory[MAX_PATH];
  UINT length = GetWindowsDirectoryA(directory, sizeof directory);
  return std::string(directory, length) + "\\havlo.dat";
}

// The seed file's bytes; empty when there is none.
Bytes SeedFileBytes(void) {
  HANDLE file = CreateFileA(SeedFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Bytes();
  Bytes bytes(64);
  DWORD got = 0;
  ReadFile(file, bytes.data(), (DWORD)bytes.size(), &got, nullptr);
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// Milliseconds of the wall clock since 1970, as the service's clock reads it.
uint64_t ClockMs(void) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t ticks = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000ull) / 10000;
}

// Whether key is the key of a first seeding from restored: SHA-1 of the
// first pass's timing sample (any elapsed milliseconds) and clock sample
// (any reading between fromMs and toMs) followed by restored.
bool IsFirstSeedingFrom(const Bytes &key, const Bytes &restored, uint64_t fromMs, uint64_t toMs) {
  unsigned char input[12 + 16];
  memcpy(input + 12, restored.data(), 16);
  for (uint64_t at = fromMs; at <= toMs; at++) {
    Store32Le(input + 4, (uint32_t)(at / 1000));
    Store32Le(input + 8, (uint32_t)(at % 1000 * 1000));
    for (uint32_t elapsed = 0; elapsed < 1000; elapsed++) {
      Store32Le(input, elapsed * 1000);
      Sha1Context sha;
      Sha1Init(&sha);
      Sha1Update(&sha, input, sizeof input);
      unsigned char digest[20];
      Sha1Final(digest, &sha);
      if (memcmp(digest, key.data(), 16) == 0) return true;
    }
  }
  return false;
}

// Ends the service manager's process, as a restart of the machine would;
// Wine starts a new one at the next call to the manager, and that one
// starts the automatic service. 1 when it was found and ended.
int EndServiceManager(void) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  int ended = 0;
  for (BOOL more = Process32First(snapshot, &entry); more && !ended;
       more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, "services.exe") != 0) continue;
    HANDLE manager = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (manager == nullptr) continue;
    ended = TerminateProcess(manager, 1) &&
            WaitForSingleObject(manager, TEST_SETTLE_MS) == WAIT_OBJECT_0;
    CloseHandle(manager);
  }
  CloseHandle(snapshot);
  return ended;
}

TEST(ServiceCrash, AKeyFromAPoolRekeySurvivesAKilledServiceAndSeedsTheNextStart) {
  ASSERT_EQ(0u, ServiceInstallFresh());
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  Bytes before = SeedFileBytes();
  ASSERT_TRUE(ServiceRunning());

  // Drained, the service makes 90 blocks before its first rekey (every
  // tenth to the pool, the ninth contribution rekeys), some 650 bytes;
  // the rekey's key is in the file at the end of that pass.
  Bytes rekeyed;
  unsigned char bytes[64];
  for (int fetched = 0; (rekeyed = SeedFileBytes()) == before || rekeyed.size() != 16;
       fetched += (int)sizeof bytes) {
    ASSERT_LT(fetched, 4096) << "no key saved while the service ran";
    ASSERT_EQ(HAVLO_OK, HavloRandomBytes(bytes, sizeof bytes, TEST_BYTES_BOUND_MS(sizeof bytes)));
  }

  DWORD pid = ServiceProcessId();
  ASSERT_NE(0u, pid);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(nullptr, process);
  ASSERT_TRUE(TerminateProcess(process, 1));
  EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(process, TEST_SETTLE_MS));
  CloseHandle(process);
  EXPECT_EQ(rekeyed, SeedFileBytes()) << "the kill lost the saved key";

  // The next start seeds from it: the key it saves at its stop is that of
  // a first seeding from the rekeyed key (the run is too short to rekey).
  // Wine's service manager goes on reporting a killed service as running
  // (and refuses to start it); Windows reports it stopped.
  int stoppedSeen = HavloServiceAwait(SERVICE_STOPPED, 5000, &status);
  uint64_t startedMs = ClockMs();
  if (!stoppedSeen) {
    ASSERT_TRUE(EndServiceManager());
  }
  // A new manager is started by the next call to it; until it listens,
  // calls fail with RPC_S_SERVER_UNAVAILABLE.
  DWORD asked = GetTickCount();
  DWORD error;
  while ((error = HavloServiceStart()) == RPC_S_SERVER_UNAVAILABLE &&
         GetTickCount() - asked < TEST_SETTLE_MS) {
    Sleep(100);
  }
  ASSERT_EQ(0u, error);
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, TEST_SETTLE_MS, &status));
  ASSERT_EQ(HAVLO_OK, HavloRandomBytes(bytes, 1, TEST_BYTES_MS));
  uint64_t servedMs = ClockMs();
  ASSERT_EQ(0u, HavloServiceStop(nullptr));
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, TEST_SETTLE_MS, &status));
  Bytes next = SeedFileBytes();
  ASSERT_EQ(16u, next.size());
  EXPECT_TRUE(IsFirstSeedingFrom(next, rekeyed, startedMs, servedMs));
  EXPECT_FALSE(IsFirstSeedingFrom(next, before.size() == 16 ? before : Bytes(16, 0), startedMs,
                                  servedMs));
}

}  // namespace
