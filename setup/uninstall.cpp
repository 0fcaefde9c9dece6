// The uninstaller: the record, the service, the files, and the batch file
// that removes the installed setup after it has exited.
#include "setup/uninstall.h"

#include <string.h>

#include "setup/install_folder.h"
#include "setup/product_version.h"
#include "setup/installed_files.h"
#include "setup/registration.h"
#include "protocol/havlo_protocol.h"
#include "setup/resource.h"
#include "setup/setup_log.h"
#include "setup/setup_state.h"
#include "setup/uninstall_record.h"

namespace {

// Reads a string value of key into buffer (capacity bytes), always
// terminated; an absent value, one of another type or one too long for the
// buffer reads as empty. A value stored without its terminator is taken as
// far as it goes.
void ReadRecordString(HKEY key, const char *name, char *buffer, DWORD capacity) {
  DWORD type = 0;
  DWORD size = capacity;
  if (RegQueryValueExA(key, name, nullptr, &type, (BYTE *)buffer, &size) != ERROR_SUCCESS ||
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

}  // namespace

/* see uninstall.h */
int ReadUninstallRecord(char *folder, char *setupPath) {
  HKEY record;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_RECORD_KEY, 0, KEY_READ, &record) !=
      ERROR_SUCCESS) {
    return 0;
  }
  char uninstallString[UNINSTALL_STRING_CAPACITY];
  ReadRecordString(record, "InstallLocation", folder, INSTALL_PATH_CAPACITY);
  ReadRecordString(record, "UninstallString", uninstallString, sizeof uninstallString);
  RegCloseKey(record);
  if (!IsUsableInstallFolder(folder) || !ReduceUninstallString(uninstallString) ||
      !IsInstalledSetupPath(uninstallString, folder)) {
    return 0;
  }
  memcpy(setupPath, uninstallString, strlen(uninstallString) + 1);
  return 1;
}

namespace {

// The batch's loop as a test sets it: a decimal number in the environment
// variable name, or fallback.
unsigned BatchParameter(const char *name, unsigned fallback) {
  char text[16];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
  if (length == 0 || length >= sizeof text) return fallback;
  unsigned value = 0;
  for (DWORD i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9' || value > 100000) return fallback;
    value = value * 10 + (unsigned)(text[i] - '0');
  }
  return value;
}

}  // namespace

namespace {

// The batch started suspended by PrepareSelfDeletion, until
// StartSelfDeletion lets it run.
PROCESS_INFORMATION DeleteBatch;

}  // namespace

/* see uninstall.h */
int PrepareSelfDeletion(const char *setupPath, const char *folder) {
  // Whatever becomes of the batch, the next start removes both; an earlier
  // uninstall's entries for them are not repeated.
  CancelScheduledDeletion(setupPath);
  CancelScheduledDeletion(folder);
  ScheduleAtNextStart(setupPath, nullptr);
  ScheduleAtNextStart(folder, nullptr);
  // The command interpreter reads the batch in the OEM code page.
  char oemSetupPath[2 * SETUP_PATH_LIMIT + 2];
  char oemFolder[2 * SETUP_PATH_LIMIT + 2];
  if (!ToOemPath(setupPath, oemSetupPath, sizeof oemSetupPath) ||
      !ToOemPath(folder, oemFolder, sizeof oemFolder)) {
    return 0;
  }
  char text[DELETE_BATCH_CAPACITY];
  size_t length = FormatDeleteBatch(
      oemSetupPath, oemFolder, BatchParameter(DELETE_BATCH_TRIES_VARIABLE, DELETE_BATCH_TRIES),
      BatchParameter(DELETE_BATCH_PAUSE_VARIABLE, DELETE_BATCH_PAUSE_SECONDS), text);
  if (length == 0) return 0;
  // The batch's del leaves a read-only file in place, and its loop would
  // then never end.
  ClearReadOnly(setupPath);
  HANDLE file = CreateFileA(DELETE_BATCH_NAME, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  BOOL complete = WriteFile(file, text, (DWORD)length, &written, nullptr) && written == length;
  CloseHandle(file);
  // A batch cut short could act on part of a path.
  if (!complete) {
    DeleteFileA(DELETE_BATCH_NAME);
    return 0;
  }

  char commandLine[] = DELETE_BATCH_NAME;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                      IDLE_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, "\\", &startup,
                      &DeleteBatch)) {
    memset(&DeleteBatch, 0, sizeof DeleteBatch);
    DeleteFileA(DELETE_BATCH_NAME);
    return 0;
  }
  return 1;
}

/* see uninstall.h */
void StartSelfDeletion(void) {
  if (DeleteBatch.hThread == nullptr) return;
  // The batch runs only when setup, raised above it, has nothing left to
  // do but exit; its loop then ends as soon as the program file is free.
  SetThreadPriority(DeleteBatch.hThread, THREAD_PRIORITY_IDLE);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CloseHandle(DeleteBatch.hProcess);
  ResumeThread(DeleteBatch.hThread);
  CloseHandle(DeleteBatch.hThread);
  memset(&DeleteBatch, 0, sizeof DeleteBatch);
}

namespace {

// Removes every installed file but setup.exe; counts into scheduled the
// files left for the next start and into failed those neither removed nor
// scheduled, and logs each of those with its reason.
void RemoveInstalledFiles(int *scheduled, int *failed) {
  InstalledFile files[INSTALLED_FILE_LIMIT];
  int count = ListInstalledFiles(InstallPath, files);
  if (count == 0) (*failed)++;
  for (int i = 1; i < count; i++) {
    DWORD error = 0;
    int outcome = RemoveFile(files[i].path, &error);
    if (outcome == FILE_DONE) continue;
    char reason[RESOURCE_TEXT_CAPACITY];
    DescribeError(error, reason, sizeof reason);
    SetupLog("%s %s: %s", outcome == FILE_AT_NEXT_START ? "Deleted at the next start" : "Kept",
             files[i].path, reason);
    (*(outcome == FILE_AT_NEXT_START ? scheduled : failed))++;
  }
}

}  // namespace

namespace {

int UninstallRecordExists(void) {
  HKEY record;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_RECORD_KEY, 0, KEY_READ, &record) !=
      ERROR_SUCCESS) {
    return 0;
  }
  RegCloseKey(record);
  return 1;
}

}  // namespace

/* see uninstall.h */
int ReadRecordedVersion(unsigned long long *version) {
  HKEY record;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_RECORD_KEY, 0, KEY_READ, &record) !=
      ERROR_SUCCESS) {
    return 0;
  }
  char text[PRODUCT_VERSION_TEXT_CAPACITY];
  ReadRecordString(record, "DisplayVersion", text, sizeof text);
  RegCloseKey(record);
  return ParseProductVersion(text, version);
}

/* see uninstall.h */
int Uninstall(void) {
  SetupLog("Uninstall");
  if (!SetupQuiet && ShowResourceMessage(nullptr, IDS_ASK_UNINSTALL, IDS_UNINSTALL,
                                         MB_ICONQUESTION | MB_YESNO) != IDYES) {
    return SETUP_EXIT_CANCELLED;
  }
  char setupPath[SETUP_PATH_LIMIT + 1];
  if (!ReadUninstallRecord(InstallPath, setupPath)) {
    if (!UninstallRecordExists()) {
      ShowResourceMessage(nullptr, IDS_NOT_INSTALLED, IDS_UNINSTALL, MB_ICONERROR);
      return SETUP_EXIT_NOT_INSTALLED;
    }
    ShowResourceMessage(nullptr, IDS_UNINSTALL_NO_RECORD, IDS_FATAL_ERROR, MB_ICONERROR);
    return SETUP_EXIT_FAILED;
  }
  SetupLog("Installation folder %s", InstallPath);
  UINT messageId = 0;
  if (!StopAndDeleteService(&messageId)) {
    ShowResourceMessage(nullptr, messageId, IDS_FATAL_ERROR, MB_ICONERROR);
    return SETUP_EXIT_FAILED;
  }
  SetupLog("Service removed");
  int scheduled = 0;
  int failed = 0;
  RemoveInstalledFiles(&scheduled, &failed);
  if (failed > 0) {
    // The record and setup.exe stay, so that a later uninstall can finish.
    ShowResourceMessage(nullptr, IDS_UNINSTALL_PARTIAL, IDS_UNINSTALL, MB_OK);
    return SETUP_EXIT_FAILED;
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_RECORD_KEY);
  SetupLog("Record removed");
  if (!PrepareSelfDeletion(setupPath, InstallPath)) {
    SetupLog("The batch %s could not be written or started: %s stays until the next start",
             DELETE_BATCH_NAME, setupPath);
    scheduled++;
  }
  ShowResourceMessage(nullptr, scheduled > 0 ? IDS_UNINSTALL_RESTART : IDS_UNINSTALL_DONE,
                      IDS_UNINSTALL, MB_OK);
  StartSelfDeletion();
  return scheduled > 0 ? SETUP_EXIT_RESTART : SETUP_EXIT_DONE;
}
