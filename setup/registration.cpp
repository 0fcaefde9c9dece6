// The uninstall record and the service's registration and start.
#include "setup/registration.h"

#include <windows.h>

#include <string.h>

#include "protocol/havlo_protocol.h"
#include "setup/resource.h"
#include "setup/setup_state.h"
#include "setup/uninstall_record.h"

#define START_POLL_DEFAULT_MS 500

static void SetStringValue(HKEY key, const char *name, const char *text) {
  RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
}

// see registration.h
int RegisterUninstallEntry(void) {
  HKEY list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_LIST_KEY, 0, KEY_WRITE, &list) !=
      ERROR_SUCCESS) {
    return 0;
  }
  HKEY record;
  if (RegCreateKeyExA(list, UNINSTALL_RECORD_NAME, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      NULL, &record, NULL) != ERROR_SUCCESS) {
    RegCloseKey(list);
    return 0;
  }
  char uninstallString[UNINSTALL_STRING_CAPACITY];
  wsprintfA(uninstallString, "\"%s\\setup.exe\" /uninstall", InstallPath);
  SetStringValue(record, "DisplayName", HAVLO_SERVICE_NAME);
  SetStringValue(record, "InstallLocation", InstallPath);
  SetStringValue(record, "UninstallString", uninstallString);
  RegCloseKey(record);
  RegCloseKey(list);
  return 1;
}

// Waits while the service reports start pending and advances its
// checkpoint between two polls; the first poll without progress ends the
// wait, so that a service that hangs in its start does not hold setup.
static void AwaitStart(SC_HANDLE service) {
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

// see registration.h
int CreateAndStartService(void) {
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  if (length == 0 || length >= sizeof windowsDir) return 0;
  char program[INSTALL_PATH_CAPACITY + 32];
  wsprintfA(program, SETUP_SERVICE_PROGRAM_FORMAT, windowsDir);

  SC_HANDLE manager = OpenSCManagerA(NULL, SERVICES_ACTIVE_DATABASEA, GENERIC_WRITE);
  if (!manager) return 0;
  SC_HANDLE service = CreateServiceA(
      manager, HAVLO_SERVICE_NAME, HAVLO_DISPLAY_NAME,
      STANDARD_RIGHTS_REQUIRED | SERVICE_START | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, program, NULL, NULL,
      NULL, NULL, NULL);
  if (!service) {
    CloseServiceHandle(manager);
    return 0;
  }
  char description[RESOURCE_TEXT_CAPACITY] = "";
  LoadStringA(SetupInstance, IDS_SERVICE_DESCRIPTION, description, sizeof description);
  SERVICE_DESCRIPTIONA info = {description};
  ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &info);
  if (StartServiceA(service, 0, NULL)) AwaitStart(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return 1;
}
