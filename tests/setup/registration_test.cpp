// What RegisterUninstallEntry hands the registry. The platform's registry
// may add a terminator that a caller left out (Wine's RegSetValueExA does),
// so reading the record back cannot show the lengths setup passes; the
// calls themselves are recorded instead, through this program's own import
// table.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "havlo_version.h"
#include "setup/registration.h"
#include "setup/setup_state.h"
#include "tests/support/import_table.h"

namespace {

typedef LONG(WINAPI *RegSetValueExAFunction)(HKEY, LPCSTR, DWORD, DWORD, const BYTE *, DWORD);

struct ValueWrite {
  std::string name;
  DWORD type;
  std::string bytes;  // exactly the length passed
};

RegSetValueExAFunction RealRegSetValueExA;
std::vector<ValueWrite> Writes;

LONG WINAPI RecordingRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                    const BYTE *data, DWORD size) {
  Writes.push_back({name ? name : "", type, std::string((const char *)data, size)});
  return RealRegSetValueExA(key, name, reserved, type, data, size);
}

const char RecordKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\havlo";

}  // namespace

TEST(UninstallRecordWrite, WritesEveryValueWithItsTypeAndTheTerminatorCounted) {
  const char folder[] = "C:\\Some Tools";
  strcpy(InstallPath, folder);
  RealRegSetValueExA = (RegSetValueExAFunction)ReplaceImport(
      "advapi32.dll", "RegSetValueExA", (void *)RecordingRegSetValueExA);
  ASSERT_TRUE(RealRegSetValueExA);
  Writes.clear();
  int result = RegisterUninstallEntry(42);
  RestoreImport("advapi32.dll", (void *)RecordingRegSetValueExA, (void *)RealRegSetValueExA);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey);
  EXPECT_EQ(result, 1);

  const std::string zero(1, '\0');
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  const std::string one("\1\0\0\0", 4);
  const ValueWrite expected[] = {
      {"DisplayName", REG_SZ, "havlo" + zero},
      {"InstallLocation", REG_SZ, folder + zero},
      {"UninstallString", REG_SZ, "\"C:\\Some Tools\\setup.exe\" /uninstall" + zero},
      {"QuietUninstallString", REG_SZ, "\"C:\\Some Tools\\setup.exe\" /uninstall /quiet" + zero},
      {"DisplayVersion", REG_SZ, HAVLO_VERSION_STRING + zero},
      {"Publisher", REG_SZ, HAVLO_COMPANY_NAME + zero},
      {"DisplayIcon", REG_SZ, "C:\\Some Tools\\setup.exe" + zero},
      {"InstallDate", REG_SZ, date + zero},
      {"EstimatedSize", REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {"NoModify", REG_DWORD, one},
      {"NoRepair", REG_DWORD, one},
  };
  ASSERT_EQ(Writes.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < Writes.size(); i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(Writes[i].name, expected[i].name);
    EXPECT_EQ(Writes[i].type, expected[i].type);
    EXPECT_EQ(Writes[i].bytes, expected[i].bytes);
  }
}

// What InstallService asks of the service manager, answered by stand-ins:
// an existing service is reconfigured to exactly what a new one gets, an
// absent one created; either way it gets the failure actions (which Wine's
// service manager does not keep, so that reading them back cannot show
// them here), and every handle is closed.
namespace {

struct ServiceCalls {
  bool exists;         // what OpenServiceA finds
  int created = 0;     // CreateServiceA calls
  int changed = 0;     // ChangeServiceConfigA calls
  std::string program, displayName, account;
  DWORD type = 0, start = 0, errorControl = 0;
  int opened = 0, closed = 0;
  bool failureActionsSet = false;
  DWORD resetPeriod = 0;
  std::vector<SC_ACTION> actions;
};
ServiceCalls *Calls;

SC_HANDLE NewHandle() {
  Calls->opened++;
  return (SC_HANDLE)(INT_PTR)(0x1000 + 16 * Calls->opened);
}

SC_HANDLE WINAPI StandInOpenSCManagerA(LPCSTR, LPCSTR, DWORD) { return NewHandle(); }
SC_HANDLE WINAPI StandInOpenServiceA(SC_HANDLE, LPCSTR, DWORD) {
  if (Calls->exists) return NewHandle();
  SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  return nullptr;
}
SC_HANDLE WINAPI StandInCreateServiceA(SC_HANDLE, LPCSTR, LPCSTR displayName, DWORD, DWORD type,
                                       DWORD start, DWORD errorControl, LPCSTR program, LPCSTR,
                                       LPDWORD, LPCSTR, LPCSTR account, LPCSTR) {
  Calls->created++;
  Calls->type = type;
  Calls->start = start;
  Calls->errorControl = errorControl;
  Calls->program = program;
  Calls->displayName = displayName;
  Calls->account = account ? account : "LocalSystem";
  return NewHandle();
}
BOOL WINAPI StandInChangeServiceConfigA(SC_HANDLE, DWORD type, DWORD start, DWORD errorControl,
                                        LPCSTR program, LPCSTR, LPDWORD, LPCSTR, LPCSTR account,
                                        LPCSTR, LPCSTR displayName) {
  Calls->changed++;
  Calls->type = type;
  Calls->start = start;
  Calls->errorControl = errorControl;
  Calls->program = program ? program : "<unchanged>";
  Calls->displayName = displayName ? displayName : "<unchanged>";
  Calls->account = account ? account : "<unchanged>";
  return TRUE;
}
BOOL WINAPI StandInChangeServiceConfig2A(SC_HANDLE, DWORD level, LPVOID info) {
  if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
    SERVICE_FAILURE_ACTIONSA *failure = (SERVICE_FAILURE_ACTIONSA *)info;
    Calls->failureActionsSet = true;
    Calls->resetPeriod = failure->dwResetPeriod;
    Calls->actions.assign(failure->lpsaActions, failure->lpsaActions + failure->cActions);
  }
  return TRUE;
}
BOOL WINAPI StandInStartServiceA(SC_HANDLE, DWORD, LPCSTR *) {
  SetLastError(ERROR_SERVICE_DISABLED);
  return FALSE;
}
BOOL WINAPI StandInCloseServiceHandle(SC_HANDLE) {
  Calls->closed++;
  return TRUE;
}

struct Replacement {
  const char *name;
  void *standIn;
  void *real;
};

}  // namespace

TEST(ServiceRegistration, CreatesOrReconfiguresTheServiceWithItsFailureActions) {
  char windowsDir[MAX_PATH] = "";
  GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  const std::string program = std::string(windowsDir) + "\\system32\\havlo.exe";
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing service" : "no service");
    ServiceCalls calls;
    calls.exists = exists;
    Calls = &calls;
    Replacement replacements[] = {
        {"OpenSCManagerA", (void *)StandInOpenSCManagerA, nullptr},
        {"OpenServiceA", (void *)StandInOpenServiceA, nullptr},
        {"CreateServiceA", (void *)StandInCreateServiceA, nullptr},
        {"ChangeServiceConfigA", (void *)StandInChangeServiceConfigA, nullptr},
        {"ChangeServiceConfig2A", (void *)StandInChangeServiceConfig2A, nullptr},
        {"StartServiceA", (void *)StandInStartServiceA, nullptr},
        {"CloseServiceHandle", (void *)StandInCloseServiceHandle, nullptr},
    };
    for (Replacement &r : replacements) {
      r.real = ReplaceImport("advapi32.dll", r.name, r.standIn);
      EXPECT_TRUE(r.real) << r.name;
    }
    ServiceFailure failure;
    int outcome = InstallService(&failure);
    for (Replacement &r : replacements) {
      if (r.real) RestoreImport("advapi32.dll", r.standIn, r.real);
    }
    EXPECT_EQ(outcome, SERVICE_SETUP_NOT_STARTED);
    EXPECT_STREQ(failure.call, "StartServiceA");
    EXPECT_EQ(failure.error, (DWORD)ERROR_SERVICE_DISABLED);
    EXPECT_EQ(calls.created, exists ? 0 : 1);
    EXPECT_EQ(calls.changed, exists ? 1 : 0);
    EXPECT_EQ(calls.type, (DWORD)SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(calls.start, (DWORD)SERVICE_AUTO_START);
    EXPECT_EQ(calls.errorControl, (DWORD)SERVICE_ERROR_NORMAL);
    EXPECT_EQ(calls.program, program);
    EXPECT_EQ(calls.displayName, "HAVLO");
    EXPECT_EQ(calls.account, "LocalSystem");
    EXPECT_TRUE(calls.failureActionsSet);
    EXPECT_EQ(calls.resetPeriod, 86400u);
    const DWORD delays[] = {5000, 60000, 600000};
    ASSERT_EQ(calls.actions.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
      EXPECT_EQ(calls.actions[i].Type, SC_ACTION_RESTART) << i;
      EXPECT_EQ(calls.actions[i].Delay, delays[i]) << i;
    }
    EXPECT_EQ(calls.closed, calls.opened);
    Calls = nullptr;
  }
}
