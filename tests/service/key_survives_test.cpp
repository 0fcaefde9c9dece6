// The seed key across a crash of the service: the key that a pool rekey
// puts in force is in the seed file while the service runs, so that a
// service process that is killed leaves it for the next start. Disabled:
// under Wine a killed service cannot be started again until the service
// manager is replaced, which the case does at its end; run it by hand,
// after the others:
//   scripts/wine-run build/win/tests/service/service_test.exe
//       --gtest_also_run_disabled_tests --gtest_filter='ServiceCrash.*'
//   scripts/run      (a new service manager starts the service again)
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "client/havlo.h"
#include "tests/service/service_fixture.h"
#include "tools/service_control.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Ends the service manager's process, as a restart of the machine would;
// Wine starts a new one with the next program started from outside, and
// that one starts the automatic service. 1 when it was found and ended.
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

TEST(ServiceCrash, DISABLED_AKeyFromAPoolRekeySurvivesAKilledService) {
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

  // Wine's service manager goes on reporting a killed service as running
  // and refuses to start it; only a new manager does (Wine starts one for
  // the next program started from outside): the case is run by hand, last.
  SERVICE_STATUS_PROCESS after;
  if (!HavloServiceAwait(SERVICE_STOPPED, 5000, &after)) {
    EXPECT_TRUE(EndServiceManager());
  }
}

}  // namespace
