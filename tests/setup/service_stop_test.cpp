// StopAndDeleteService against a service manager that the test plays: the
// setup library's calls to the service manager, Sleep and MessageBoxA are
// answered through this program's import table, so each failure of a step
// and every poll of the stop wait can be counted exactly, with nothing
// registered and no time spent.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "setup/registration.h"
#include "setup/resource.h"
#include "setup/uninstall.h"
#include "tests/support/import_table.h"

namespace {

// What the played manager answers; an error of 0 lets the call succeed.
struct ManagerScript {
  DWORD managerError, serviceError, controlError, deleteError;
  // The status queried after the stop request is poll 0, then one per
  // sleep: stopped from stopAtPoll on (never when -1); the checkpoint is
  // poll / advanceEvery (always 5 when 0); the query fails at failAtPoll.
  int stopAtPoll, advanceEvery, failAtPoll;
  DWORD waitHint;
};

// What setup did.
struct ManagerLog {
  DWORD managerAccess, serviceAccess;
  std::string serviceName;
  int opens, closes, controls, queries, deletes;
  std::vector<DWORD> sleeps;
  std::vector<std::string> boxes;  // caption: text
};

ManagerScript Script;
ManagerLog Log;
const SC_HANDLE Manager = (SC_HANDLE)0x1000, Service = (SC_HANDLE)0x2000;

SC_HANDLE WINAPI FakeOpenSCManagerA(LPCSTR, LPCSTR, DWORD access) {
  Log.managerAccess = access;
  if (Script.managerError) {
    SetLastError(Script.managerError);
    return nullptr;
  }
  Log.opens++;
  return Manager;
}
SC_HANDLE WINAPI FakeOpenServiceA(SC_HANDLE, LPCSTR name, DWORD access) {
  Log.serviceName = name;
  Log.serviceAccess = access;
  if (Script.serviceError) {
    SetLastError(Script.serviceError);
    return nullptr;
  }
  Log.opens++;
  return Service;
}
BOOL WINAPI FakeControlService(SC_HANDLE, DWORD control, LPSERVICE_STATUS status) {
  Log.controls++;
  if (control != SERVICE_CONTROL_STOP) return FALSE;
  if (Script.controlError) {
    SetLastError(Script.controlError);
    return FALSE;
  }
  memset(status, 0, sizeof *status);
  status->dwCurrentState = SERVICE_STOP_PENDING;
  return TRUE;
}
BOOL WINAPI FakeQueryServiceStatus(SC_HANDLE, LPSERVICE_STATUS status) {
  int poll = Log.queries++;
  if (poll == Script.failAtPoll) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  memset(status, 0, sizeof *status);
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  bool stopped = Script.stopAtPoll >= 0 && poll >= Script.stopAtPoll;
  status->dwCurrentState = stopped ? SERVICE_STOPPED : SERVICE_STOP_PENDING;
  status->dwCheckPoint = Script.advanceEvery ? poll / Script.advanceEvery : 5;
  status->dwWaitHint = Script.waitHint;
  return TRUE;
}
BOOL WINAPI FakeDeleteService(SC_HANDLE) {
  Log.deletes++;
  if (Script.deleteError) {
    SetLastError(Script.deleteError);
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI FakeCloseServiceHandle(SC_HANDLE) {
  Log.closes++;
  return TRUE;
}
void WINAPI FakeSleep(DWORD ms) { Log.sleeps.push_back(ms); }
int WINAPI FakeMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  Log.boxes.push_back(std::string(caption) + ": " + text);
  return IDOK;
}

struct Replacement {
  const char *dll, *function;
  void *fake;
  void *original;
};

Replacement Replacements[] = {
    {"advapi32.dll", "OpenSCManagerA", (void *)FakeOpenSCManagerA, nullptr},
    {"advapi32.dll", "OpenServiceA", (void *)FakeOpenServiceA, nullptr},
    {"advapi32.dll", "ControlService", (void *)FakeControlService, nullptr},
    {"advapi32.dll", "QueryServiceStatus", (void *)FakeQueryServiceStatus, nullptr},
    {"advapi32.dll", "DeleteService", (void *)FakeDeleteService, nullptr},
    {"advapi32.dll", "CloseServiceHandle", (void *)FakeCloseServiceHandle, nullptr},
    {"kernel32.dll", "Sleep", (void *)FakeSleep, nullptr},
    {"user32.dll", "MessageBoxA", (void *)FakeMessageBoxA, nullptr},
};

// Runs StopAndDeleteService against script; returns its result.
int RunAgainst(const ManagerScript &script, UINT *messageId) {
  Script = script;
  Log = ManagerLog();
  for (Replacement &r : Replacements) {
    r.original = ReplaceImport(r.dll, r.function, r.fake);
    EXPECT_TRUE(r.original) << r.function;
  }
  int result = StopAndDeleteService(messageId);
  for (Replacement &r : Replacements) {
    if (r.original) RestoreImport(r.dll, r.fake, r.original);
  }
  return result;
}

const std::string CheckPointBreak = "Error: CheckPoint break";
const std::string QueryFailed = "Error: QueryServiceStatus failed";

struct StopCase {
  const char *name;
  ManagerScript script;
  int result;
  UINT messageId;
  int queries;  // status queries, the first one after the stop request included
  std::vector<std::string> boxes;
  int deletes;
};

}  // namespace

// Each step's failure, and the stop wait's count of polls without progress:
// it gives up at the 61st poll in a row that shows the same checkpoint.
TEST(StopAndDeleteService, StopsWaitsAndDeletesOrNamesTheStepThatFailed) {
  const DWORD denied = ERROR_ACCESS_DENIED;
  const int never = -1;
  const StopCase cases[] = {
      {"manager refused", {denied, 0, 0, 0, 0, 0, never, 0}, 0, IDS_UNINSTALL_NO_MANAGER, 0, {}, 0},
      {"service not installed", {0, ERROR_SERVICE_DOES_NOT_EXIST, 0, 0, 0, 0, never, 0}, 1,
       IDS_UNINSTALL_NO_SERVICE, 0, {}, 0},
      {"service refused", {0, denied, 0, 0, 0, 0, never, 0}, 0, IDS_UNINSTALL_NO_SERVICE, 0, {}, 0},
      {"stop refused", {0, 0, ERROR_INVALID_SERVICE_CONTROL, 0, 0, 0, never, 0}, 0,
       IDS_UNINSTALL_NOT_STOPPED, 0, {}, 0},
      {"not running", {0, 0, ERROR_SERVICE_NOT_ACTIVE, 0, 0, 0, never, 0}, 1,
       IDS_UNINSTALL_NOT_DELETED, 0, {}, 1},
      {"delete refused", {0, 0, 0, denied, 0, 0, never, 0}, 0, IDS_UNINSTALL_NOT_DELETED, 1, {}, 1},
      {"already marked for deletion", {0, 0, 0, ERROR_SERVICE_MARKED_FOR_DELETE, 0, 0, never, 0},
       1, IDS_UNINSTALL_NOT_DELETED, 1, {}, 1},
      {"stopped at once", {0, 0, 0, 0, 0, 0, never, 0}, 1, IDS_UNINSTALL_NOT_DELETED, 1, {}, 1},
      {"stays pending", {0, 0, 0, 0, never, 0, never, 7}, 1, IDS_UNINSTALL_NOT_DELETED, 62,
       {CheckPointBreak}, 1},
      {"stops at the 60th poll without progress", {0, 0, 0, 0, 60, 0, never, 7}, 1,
       IDS_UNINSTALL_NOT_DELETED, 61, {}, 1},
      // The checkpoint changes at every 61st poll: 60 unchanged ones at most.
      {"advances just in time", {0, 0, 0, 0, 400, 61, never, 7}, 1, IDS_UNINSTALL_NOT_DELETED,
       401, {}, 1},
      {"query fails while waiting", {0, 0, 0, 0, never, 0, 3, 7}, 1, IDS_UNINSTALL_NOT_DELETED, 4,
       {QueryFailed}, 1},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.name);
    UINT messageId = 0;
    EXPECT_EQ(RunAgainst(c.script, &messageId), c.result);
    EXPECT_EQ(messageId, c.messageId);
    EXPECT_EQ(Log.queries, c.queries);
    EXPECT_EQ(Log.boxes, c.boxes);
    EXPECT_EQ(Log.deletes, c.deletes);
    EXPECT_EQ(Log.closes, Log.opens) << "every handle closed once";
    EXPECT_EQ(Log.managerAccess, (DWORD)GENERIC_WRITE);
    if (c.script.managerError == 0) {
      EXPECT_EQ(Log.serviceName, "havlo");
      EXPECT_EQ(Log.serviceAccess, (DWORD)SERVICE_ALL_ACCESS);
    }
    // One sleep of the wait hint before every poll but the first.
    int polls = c.queries > 0 ? c.queries - 1 : 0;
    EXPECT_EQ(Log.sleeps, std::vector<DWORD>(polls, c.script.waitHint));
  }
}

// A wait hint of 0 means polls 500 ms apart.
TEST(StopAndDeleteService, PollsEvery500msWithoutAWaitHint) {
  UINT messageId = 0;
  EXPECT_EQ(RunAgainst({0, 0, 0, 0, 3, 0, -1, 0}, &messageId), 1);
  EXPECT_EQ(Log.sleeps, std::vector<DWORD>(3, 500));
}
