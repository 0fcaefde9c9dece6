// The service with Wine's own pdh.dll in place of the project's layer: a
// per-program DllOverrides entry of the prefix (pdh = builtin for
// havlo.exe), which Wine honours for services. That pdh.dll answers
// PDH_NOT_IMPLEMENTED for every object's items and ends the process in
// PdhEnumObjectsA: the service must not ask it for objects, and without
// counters it runs on, answers its clients with output from its other
// sources, and stops in time.
#include <gtest/gtest.h>

#include <windows.h>

#include "client/havlo.h"
#include "protocol/havlo_protocol.h"
#include "tests/service/service_fixture.h"
#include "tools/service_control.h"

namespace {

const char kOverrides[] = "Software\\Wine\\AppDefaults\\havlo.exe\\DllOverrides";

class BuiltinPdh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, ServiceInstallFresh());
    SERVICE_STATUS_PROCESS status;
    ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, &key, nullptr));
    const char builtin[] = "builtin";
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "pdh", 0, REG_SZ, (const BYTE *)builtin, sizeof builtin));
    RegCloseKey(key);
  }
  void TearDown() override {
    SERVICE_STATUS_PROCESS status;
    ServiceStopped(TEST_SETTLE_MS, &status);
    RegDeleteKeyA(HKEY_CURRENT_USER, kOverrides);
  }
};

// Asks for a stop until the service manager passes it on (a service that
// has only just been started may not take controls yet).
DWORD StopAsked(void) {
  DWORD error = 0;
  WaitUntil([&error] { return (error = HavloServiceStop(nullptr)) == 0; }, TEST_SETTLE_MS, 10);
  return error;
}

TEST_F(BuiltinPdh, TheServiceWithoutCountersAnswersWithOutputAndStopsInTime) {
  SERVICE_STATUS_PROCESS status;
  // A stop right after the start.
  ASSERT_EQ(0u, HavloServiceStart());
  ASSERT_EQ(0u, StopAsked());
  EXPECT_TRUE(HavloServiceAwait(SERVICE_STOPPED, TEST_STOP_BOUND_MS, &status))
      << "state " << status.dwCurrentState << ", checkpoint " << status.dwCheckPoint;

  // Started, a request that waits its whole time-out, a query, a stop.
  ASSERT_TRUE(ServiceRunning());
  DWORD pid = ServiceProcessId();
  ASSERT_NE(0u, pid);
  unsigned char bytes[8];
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(bytes, sizeof bytes, TEST_LONG_MS))
      << "without counters, entries 0 and 1 carry the output";
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(nullptr, process);
  EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(process, 0)) << "havlo.exe has gone";
  CloseHandle(process);
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_INTERROGATE);
  SERVICE_STATUS asked;
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &asked)) << GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  ASSERT_EQ(0u, StopAsked());
  EXPECT_TRUE(HavloServiceAwait(SERVICE_STOPPED, TEST_STOP_BOUND_MS, &status))
      << "state " << status.dwCurrentState << ", checkpoint " << status.dwCheckPoint;
}

}  // namespace
