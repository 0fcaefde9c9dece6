// The uninstall record and the service's registration, start and stop.
#include "setup/registration.h"

#include <string.h>

#include "havlo_version.h"
#include "protocol/havlo_protocol.h"
#include "setup/resource.h"
#include "setup/setup_log.h"
#include "setup/setup_state.h"
#include "setup/stop_wait.h"
#include "setup/uninstall_record.h"

#define START_POLL_DEFAULT_MS 500
#define STOP_POLL_DEFAULT_MS 500

namespace {

void SetStringValue(HKEY key, const char *name, const char *text) {
  RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
}

void SetNumberValue(HKEY key, const char *name, DWORD number) {
  RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&number, sizeof number);
}

// Waits while the service reports start pending and advances its
// checkpoint between two polls; the first poll without progress ends the
// wait, so that a service that hangs in its start does not hold setup.
void AwaitStart(SC_HANDLE service) {
  SERVICE_STATUS status;
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState != SERVICE_START_PENDING) {
    return;
  }
  DWORD checkPoint = status.dwCheckPoint;
  for (;;) {
    Sleep(status.dwWaitHint ? status.dwWaitHint : START_POLL_DEFAULT_MS);
    if (!QueryServiceStatus(service, &status)) return;
    if (status.dwCheckPoint == checkPoint || status.dwCurrentState != SERVICE_START_PENDING) {
      return;
    }
    checkPoint = status.dwCheckPoint;
  }
}

}  // namespace

/* see registration.h */
int RegisterUninstallEntry(DWORD estimatedSizeKb) {
  HKEY list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_LIST_KEY, 0, KEY_WRITE, &list) !=
      ERROR_SUCCESS) {
    return 0;
  }
  HKEY record;
  if (RegCreateKeyExA(list, UNINSTALL_RECORD_NAME, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &record, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(list);
    return 0;
  }
  char uninstallString[UNINSTALL_STRING_CAPACITY];
  char quietUninstallString[UNINSTALL_STRING_CAPACITY];
  FormatUninstallString(InstallPath, 0, uninstallString);
  FormatUninstallString(InstallPath, 1, quietUninstallString);
  char icon[INSTALL_PATH_CAPACITY + 16];
  wsprintfA(icon, "%s\\setup.exe", InstallPath);
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  SetStringValue(record, "DisplayName", HAVLO_SERVICE_NAME);
  SetStringValue(record, "InstallLocation", InstallPath);
  SetStringValue(record, "UninstallString", uninstallString);
  SetStringValue(record, "QuietUninstallString", quietUninstallString);
  SetStringValue(record, "DisplayVersion", HAVLO_VERSION_STRING);
  SetStringValue(record, "Publisher", HAVLO_COMPANY_NAME);
  SetStringValue(record, "DisplayIcon", icon);
  SetStringValue(record, "InstallDate", date);
  SetNumberValue(record, "EstimatedSize", estimatedSizeKb);
  SetNumberValue(record, "NoModify", 1);
  SetNumberValue(record, "NoRepair", 1);
  RegCloseKey(record);
  RegCloseKey(list);
  return 1;
}

namespace {

// Notes the failed call and returns SERVICE_SETUP_FAILED or outcome.
int Failed(ServiceFailure *failure, const char *call, DWORD error, int outcome) {
  failure->call = call;
  failure->error = error;
  SetupLog("%s failed, error = %lu", call, error);
  return outcome;
}

// The service's exit code as its status tells it.
DWORD ExitCodeOf(const SERVICE_STATUS &status) {
  return status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? status.dwServiceSpecificExitCode
                                                                 : status.dwWin32ExitCode;
}

}  // namespace

/* see registration.h */
int InstallService(ServiceFailure *failure) {
  failure->call = nullptr;
  failure->error = 0;
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  if (length == 0 || length >= sizeof windowsDir) {
    return Failed(failure, "GetWindowsDirectoryA", GetLastError(), SERVICE_SETUP_FAILED);
  }
  char program[INSTALL_PATH_CAPACITY + 32];
  wsprintfA(program, SETUP_SERVICE_PROGRAM_FORMAT, windowsDir);

  SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, GENERIC_WRITE);
  if (!manager) return Failed(failure, "OpenSCManagerA", GetLastError(), SERVICE_SETUP_FAILED);
  const DWORD access =
      STANDARD_RIGHTS_REQUIRED | SERVICE_START | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS;
  SC_HANDLE service = RegisterService(manager, program, access, failure);
  if (!service) {
    SetupLog("%s failed, error = %lu", failure->call, failure->error);
    CloseServiceHandle(manager);
    return SERVICE_SETUP_FAILED;
  }
  int outcome = SERVICE_SETUP_RUNNING;
  SERVICE_STATUS status;
  if (!StartServiceA(service, 0, nullptr)) {
    // A service that would not stop for the update runs its old program
    // until the next start, which the caller reports.
    DWORD error = GetLastError();
    if (error != ERROR_SERVICE_ALREADY_RUNNING) {
      outcome = Failed(failure, "StartServiceA", error, SERVICE_SETUP_NOT_STARTED);
    }
  } else {
    AwaitStart(service);
    if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED) {
      outcome = Failed(failure, "QueryServiceStatus", ExitCodeOf(status),
                       SERVICE_SETUP_NOT_STARTED);
      SetupLog("The service stopped during its start");
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return outcome;
}

/* see registration.h */
int SaveService(ServiceBackup *backup) {
  memset(backup, 0, sizeof *backup);
  SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  SC_HANDLE service =
      OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  if (!service) {
    int absent = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    CloseServiceHandle(manager);
    return absent;
  }
  static BYTE buffer[8192];
  QUERY_SERVICE_CONFIGA *config = (QUERY_SERVICE_CONFIGA *)buffer;
  DWORD needed = 0;
  int saved = QueryServiceConfigA(service, config, sizeof buffer, &needed);
  if (saved) {
    backup->existed = 1;
    backup->serviceType = config->dwServiceType;
    backup->startType = config->dwStartType;
    backup->errorControl = config->dwErrorControl;
    lstrcpynA(backup->program, config->lpBinaryPathName ? config->lpBinaryPathName : "",
              sizeof backup->program);
    lstrcpynA(backup->account, config->lpServiceStartName ? config->lpServiceStartName : "",
              sizeof backup->account);
    lstrcpynA(backup->displayName, config->lpDisplayName ? config->lpDisplayName : "",
              sizeof backup->displayName);
    SERVICE_STATUS status;
    backup->running = QueryServiceStatus(service, &status) &&
                      (status.dwCurrentState == SERVICE_RUNNING ||
                       status.dwCurrentState == SERVICE_START_PENDING);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return saved;
}

/* see registration.h */
int RestoreService(const ServiceBackup *backup) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, GENERIC_WRITE);
  if (!manager) {
    SetupLog("OpenSCManagerA failed, error = %lu", GetLastError());
    return 0;
  }
  int restored = 1;
  if (!backup->existed) {
    UINT ignored = 0;
    CloseServiceHandle(manager);
    restored = StopAndDeleteService(&ignored);
    SetupLog(restored ? "Service removed" : "Service not removed");
    return restored;
  }
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME,
                                   SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) {
    SetupLog("OpenServiceA failed, error = %lu", GetLastError());
    CloseServiceHandle(manager);
    return 0;
  }
  if (ChangeServiceConfigA(service, backup->serviceType, backup->startType, backup->errorControl,
                           backup->program, nullptr, nullptr, nullptr,
                           backup->account[0] ? backup->account : nullptr, nullptr,
                           backup->displayName)) {
    SetupLog("Service registration put back");
  } else {
    SetupLog("ChangeServiceConfigA failed, error = %lu", GetLastError());
    restored = 0;
  }
  if (backup->running) {
    if (StartServiceA(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) {
      AwaitStart(service);
      SetupLog("Service started again");
    } else {
      SetupLog("StartServiceA failed, error = %lu; the service was not started again",
               GetLastError());
      restored = 0;
    }
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return restored;
}

/* see registration.h */
void AwaitServiceStop(SC_HANDLE service) {
  SERVICE_STATUS status;
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState != SERVICE_STOP_PENDING) {
    return;
  }
  StopWait wait;
  StopWaitBegin(&wait, status.dwCheckPoint);
  do {
    Sleep(status.dwWaitHint ? status.dwWaitHint : STOP_POLL_DEFAULT_MS);
    if (!QueryServiceStatus(service, &status)) {
      SetupMessage(nullptr, "QueryServiceStatus failed", "Error", MB_OK);
      return;
    }
    if (!StopWaitPoll(&wait, status.dwCheckPoint)) {
      SetupMessage(nullptr, "CheckPoint break", "Error", MB_OK);
      return;
    }
  } while (status.dwCurrentState == SERVICE_STOP_PENDING);
}

/* see registration.h */
int ServiceIsInstalled(void) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_QUERY_STATUS);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr;
}

/* see registration.h */
int StopInstalledService(void) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, GENERIC_WRITE);
  if (!manager) return 0;
  SC_HANDLE service =
      OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) {
    int notInstalled = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    CloseServiceHandle(manager);
    return notInstalled;
  }
  SERVICE_STATUS status;
  int stopped = 0;
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    AwaitServiceStop(service);
    stopped = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED;
  } else {
    stopped = GetLastError() == ERROR_SERVICE_NOT_ACTIVE;
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return stopped;
}

/* see registration.h */
int StopAndDeleteService(UINT *messageId) {
  *messageId = IDS_UNINSTALL_NO_MANAGER;
  // The rights of an administrator, asked for before anything is touched,
  // so that a user without them meets this step's message and nothing else.
  SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, GENERIC_WRITE);
  if (!manager) return 0;
  *messageId = IDS_UNINSTALL_NO_SERVICE;
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_ALL_ACCESS);
  if (!service) {
    int notInstalled = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    CloseServiceHandle(manager);
    return notInstalled;
  }
  SERVICE_STATUS status;
  *messageId = IDS_UNINSTALL_NOT_STOPPED;
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    AwaitServiceStop(service);
  } else if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 0;
  }
  *messageId = IDS_UNINSTALL_NOT_DELETED;
  int deleted = DeleteService(service) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return deleted;
}
