// The uninstaller: the record, the service, the files, and the batch file
// that removes the installed setup after it has exited.
#include "setup/uninstall.h"

#include <string.h>

#include "setup/registration.h"
#include "setup/resource.h"
#include "setup/setup_state.h"
#include "setup/uninstall_record.h"

#define STOP_POLL_DEFAULT_MS 500
// Polls in a row with the same checkpoint before the stop wait gives up.
#define STOP_POLLS_WITHOUT_PROGRESS 60

// Reads a string value of key into buffer (INSTALL_PATH_CAPACITY bytes),
// always terminated; an absent value, one of another type or one too long
// for the buffer reads as empty.
static void ReadRecordString(HKEY key, const char *name, char *buffer) {
  DWORD type = 0;
  DWORD size = INSTALL_PATH_CAPACITY - 1;
  buffer[0] = 0;
  if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)buffer, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    buffer[0] = 0;
    return;
  }
  buffer[size] = 0;
}

// Fills InstallPath and setupPath (INSTALL_PATH_CAPACITY) from the record.
// Returns 1 when the record exists and both paths are usable.
static int ReadUninstallRecord(char *setupPath) {
  HKEY record;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_RECORD_KEY, 0, KEY_READ, &record) !=
      ERROR_SUCCESS) {
    return 0;
  }
  ReadRecordString(record, "InstallLocation", InstallPath);
  ReadRecordString(record, "UninstallString", setupPath);
  RegCloseKey(record);
  return IsRecordedPathUsable(InstallPath) && ReduceUninstallString(setupPath);
}

// The stop wait after an accepted stop request.
static void AwaitStop(SC_HANDLE service) {
  SERVICE_STATUS status;
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState != SERVICE_STOP_PENDING) {
    return;
  }
  DWORD checkPoint = status.dwCheckPoint;
  int unchangedPolls = 0;
  do {
    Sleep(status.dwWaitHint ? status.dwWaitHint : STOP_POLL_DEFAULT_MS);
    if (!QueryServiceStatus(service, &status)) {
      MessageBoxA(NULL, "QueryServiceStatus failed", "Error", MB_OK);
      return;
    }
    if (status.dwCheckPoint == checkPoint) {
      if (unchangedPolls == STOP_POLLS_WITHOUT_PROGRESS) {
        MessageBoxA(NULL, "CheckPoint break", "Error", MB_OK);
        return;
      }
      unchangedPolls++;
    } else {
      unchangedPolls = 0;
    }
    checkPoint = status.dwCheckPoint;
  } while (status.dwCurrentState == SERVICE_STOP_PENDING);
}

// see uninstall.h
int StopAndDeleteService(UINT *messageId) {
  *messageId = IDS_UNINSTALL_NO_MANAGER;
  SC_HANDLE manager = OpenSCManagerA(NULL, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  *messageId = IDS_UNINSTALL_NO_SERVICE;
  // Only the rights this function uses.
  SC_HANDLE service =
      OpenServiceA(manager, SETUP_SERVICE_NAME, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (!service) {
    int notInstalled = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    CloseServiceHandle(manager);
    return notInstalled;
  }
  SERVICE_STATUS status;
  *messageId = IDS_UNINSTALL_NOT_STOPPED;
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    AwaitStop(service);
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

// see uninstall.h
void DeleteSelfLater(const char *setupPath, const char *folder) {
  char text[DELETE_BATCH_CAPACITY];
  size_t length = FormatDeleteBatch(setupPath, folder, text);
  if (length == 0) return;
  HANDLE file = CreateFileA(DELETE_BATCH_NAME, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  BOOL complete = WriteFile(file, text, (DWORD)length, &written, NULL) && written == length;
  CloseHandle(file);
  // A batch cut short could act on part of a path.
  if (!complete) {
    DeleteFileA(DELETE_BATCH_NAME);
    return;
  }

  char commandLine[] = DELETE_BATCH_NAME;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION batch;
  if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE,
                      IDLE_PRIORITY_CLASS | CREATE_SUSPENDED, NULL, "\\", &startup, &batch)) {
    return;
  }
  // The batch runs only when setup, raised above it, has nothing left to
  // do but exit; its loop then ends as soon as the program file is free.
  SetThreadPriority(batch.hThread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CloseHandle(batch.hProcess);
  ResumeThread(batch.hThread);
  CloseHandle(batch.hThread);
}

// Deletes the installed files but setup.exe; returns the number of
// deletions that failed (a file already gone counts).
static int DeleteInstalledFiles(void) {
  int failures = 0;
  char path[INSTALL_PATH_CAPACITY + 64];
  for (int i = 1; CopyList[i][0] != 0; i++) {
    wsprintfA(path, "%s\\%s", InstallPath, CopyList[i]);
    if (!DeleteFileA(path)) failures++;
  }
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  for (int i = 0; SystemCopies[i].source != 0; i++) {
    if (length == 0 || length >= sizeof windowsDir) {
      failures++;
      continue;
    }
    wsprintfA(path, SystemCopies[i].destinationFormat, windowsDir);
    if (!DeleteFileA(path)) failures++;
  }
  return failures;
}

// see uninstall.h
int Uninstall(void) {
  if (ShowResourceMessage(NULL, IDS_ASK_UNINSTALL, IDS_UNINSTALL, MB_ICONQUESTION | MB_YESNO) !=
      IDYES) {
    return 1;
  }
  char setupPath[INSTALL_PATH_CAPACITY];
  if (!ReadUninstallRecord(setupPath)) {
    ShowResourceMessage(NULL, IDS_UNINSTALL_NO_RECORD, IDS_FATAL_ERROR, MB_ICONERROR);
    return 1;
  }
  UINT messageId = 0;
  if (!StopAndDeleteService(&messageId)) {
    ShowResourceMessage(NULL, messageId, IDS_FATAL_ERROR, MB_ICONERROR);
    return 1;
  }
  int failures = DeleteInstalledFiles();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_RECORD_KEY);
  ShowResourceMessage(NULL, failures > 0 ? IDS_UNINSTALL_PARTIAL : IDS_UNINSTALL_DONE,
                      IDS_UNINSTALL, MB_OK);
  DeleteSelfLater(setupPath, InstallPath);
  return 0;
}
