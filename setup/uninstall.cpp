// The uninstaller: the record, the service, the files, and the batch file
// that removes the installed setup after it has exited.
#include "setup/uninstall.h"

#include <string.h>

#include "protocol/havlo_protocol.h"
#include "setup/install_folder.h"
#include "setup/registration.h"
#include "setup/resource.h"
#include "setup/setup_state.h"
#include "setup/stop_wait.h"
#include "setup/uninstall_record.h"

#define STOP_POLL_DEFAULT_MS 500

// Reads a string value of key into buffer (capacity bytes), always
// terminated; an absent value, one of another type or one too long for the
// buffer reads as empty. A value stored without its terminator is taken as
// far as it goes.
static void ReadRecordString(HKEY key, const char *name, char *buffer, DWORD capacity) {
  DWORD type = 0;
  DWORD size = capacity;
  if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)buffer, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size == 0) {
    buffer[0] = 0;
    return;
  }
  if (buffer[size - 1] == 0) return;
  if (size == capacity) {
    buffer[0] = 0;
    return;
  }
  buffer[size] = 0;
}

// Fills InstallPath and setupPath (SETUP_PATH_LIMIT + 1) from the record.
// Returns 1 when the record exists, its folder is one setup could have
// installed into, and its uninstall string names that folder's setup.exe.
static int ReadUninstallRecord(char *setupPath) {
  HKEY record;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_RECORD_KEY, 0, KEY_READ, &record) !=
      ERROR_SUCCESS) {
    return 0;
  }
  char uninstallString[UNINSTALL_STRING_CAPACITY];
  ReadRecordString(record, "InstallLocation", InstallPath, INSTALL_PATH_CAPACITY);
  ReadRecordString(record, "UninstallString", uninstallString, sizeof uninstallString);
  RegCloseKey(record);
  if (!IsUsableInstallFolder(InstallPath) || !ReduceUninstallString(uninstallString) ||
      !IsInstalledSetupPath(uninstallString, InstallPath)) {
    return 0;
  }
  memcpy(setupPath, uninstallString, strlen(uninstallString) + 1);
  return 1;
}

// The stop wait after an accepted stop request.
static void AwaitStop(SC_HANDLE service) {
  SERVICE_STATUS status;
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState != SERVICE_STOP_PENDING) {
    return;
  }
  StopWait wait;
  StopWaitBegin(&wait, status.dwCheckPoint);
  do {
    Sleep(status.dwWaitHint ? status.dwWaitHint : STOP_POLL_DEFAULT_MS);
    if (!QueryServiceStatus(service, &status)) {
      MessageBoxA(NULL, "QueryServiceStatus failed", "Error", MB_OK);
      return;
    }
    if (!StopWaitPoll(&wait, status.dwCheckPoint)) {
      MessageBoxA(NULL, "CheckPoint break", "Error", MB_OK);
      return;
    }
  } while (status.dwCurrentState == SERVICE_STOP_PENDING);
}

// Clears the read-only attribute of the file at path, if it has one.
static void ClearReadOnly(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return;
  }
  SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

// see uninstall.h
int StopAndDeleteService(UINT *messageId) {
  *messageId = IDS_UNINSTALL_NO_MANAGER;
  // The rights of an administrator, asked for before anything is touched,
  // so that a user without them meets this step's message and nothing else.
  SC_HANDLE manager = OpenSCManagerA(NULL, SERVICES_ACTIVE_DATABASEA, GENERIC_WRITE);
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
  // The command interpreter reads the batch in the OEM code page.
  char oemSetupPath[2 * SETUP_PATH_LIMIT + 2];
  char oemFolder[2 * SETUP_PATH_LIMIT + 2];
  if (!ToOemPath(setupPath, oemSetupPath, sizeof oemSetupPath) ||
      !ToOemPath(folder, oemFolder, sizeof oemFolder)) {
    return;
  }
  char text[DELETE_BATCH_CAPACITY];
  size_t length = FormatDeleteBatch(oemSetupPath, oemFolder, text);
  if (length == 0) return;
  // The batch's del leaves a read-only file in place, and its loop would
  // then never end.
  ClearReadOnly(setupPath);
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

// Deletes the file at path, read-only or not (as copied from read-only
// media, for instance).
static BOOL DeleteInstalledFile(const char *path) {
  ClearReadOnly(path);
  return DeleteFileA(path);
}

// Deletes the copies of a system-directory list; returns the number of
// deletions that failed, each of them when windowsDir is null.
static int DeleteSystemFiles(const SystemCopy *copies, const char *windowsDir) {
  int failures = 0;
  char path[INSTALL_PATH_CAPACITY + 64];
  for (int i = 0; copies[i].source != 0; i++) {
    if (windowsDir == NULL) {
      failures++;
      continue;
    }
    wsprintfA(path, copies[i].destinationFormat, windowsDir);
    if (!DeleteInstalledFile(path)) failures++;
  }
  return failures;
}

// Deletes the installed files but setup.exe, the x64 ones too on 64-bit
// Windows; returns the number of deletions that failed (a file already gone
// counts).
static int DeleteInstalledFiles(void) {
  int wow64 = RunningOnWow64();
  int failures = 0;
  char path[INSTALL_PATH_CAPACITY + 64];
  for (int i = 1; CopyList[i][0] != 0; i++) {
    wsprintfA(path, "%s\\%s", InstallPath, CopyList[i]);
    if (!DeleteInstalledFile(path)) failures++;
  }
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  const char *system = length == 0 || length >= sizeof windowsDir ? NULL : windowsDir;
  failures += DeleteSystemFiles(SystemCopies, system);
  if (wow64) failures += DeleteSystemFiles(Wow64SystemCopies, system);
  return failures;
}

// see uninstall.h
int Uninstall(void) {
  if (ShowResourceMessage(NULL, IDS_ASK_UNINSTALL, IDS_UNINSTALL, MB_ICONQUESTION | MB_YESNO) !=
      IDYES) {
    return 1;
  }
  char setupPath[SETUP_PATH_LIMIT + 1];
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
