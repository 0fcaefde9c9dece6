// The install sequence of setup.exe.
#include "setup/install.h"

#include <windows.h>

#include <string.h>

#include "setup/install_dir_dialog.h"
#include "setup/license_dialog.h"
#include "setup/registration.h"
#include "setup/resource.h"
#include "setup/setup_state.h"

// The folder setup was started in, without trailing backslash ("C:" for
// the root of C:), so that "%s\%s" names a file in it.
static char SourceFolder[INSTALL_PATH_CAPACITY];

// A folder, a backslash and a file name.
#define COPY_PATH_CAPACITY (2 * INSTALL_PATH_CAPACITY)

static void StripTrailingBackslashes(char *path) {
  size_t length = strlen(path);
  while (length > 0 && path[length - 1] == '\\') path[--length] = 0;
}

// see install.h
int RememberSourceFolder(void) {
  DWORD length = GetCurrentDirectoryA(sizeof SourceFolder, SourceFolder);
  if (length == 0 || length >= sizeof SourceFolder) {
    SourceFolder[0] = 0;
    return 0;
  }
  StripTrailingBackslashes(SourceFolder);
  return 1;
}

static int CopyFromSource(const char *name, const char *destination) {
  char source[COPY_PATH_CAPACITY];
  if (SourceFolder[0] == 0) return 0;
  wsprintfA(source, "%s\\%s", SourceFolder, name);
  return CopyFileA(source, destination, FALSE) != 0;
}

static int CopySystemFiles(const SystemCopy *copies, const char *windowsDir) {
  char destination[COPY_PATH_CAPACITY];
  for (int i = 0; copies[i].source != 0; i++) {
    wsprintfA(destination, copies[i].destinationFormat, windowsDir);
    if (!CopyFromSource(copies[i].source, destination)) return 0;
  }
  return 1;
}

// One pass of all ten copies (eleven on 64-bit Windows), in order; stops at
// the first that fails. Returns 1 when all succeeded.
static int CopyAllFiles(void) {
  int wow64 = RunningOnWow64();
  char destination[COPY_PATH_CAPACITY];
  for (int i = 0; CopyList[i][0] != 0; i++) {
    wsprintfA(destination, "%s\\%s", InstallPath, CopyList[i]);
    if (!CopyFromSource(CopyList[i], destination)) return 0;
  }
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  if (length == 0 || length >= sizeof windowsDir) return 0;
  if (!CopySystemFiles(SystemCopies, windowsDir)) return 0;
  return !wow64 || CopySystemFiles(Wow64SystemCopies, windowsDir);
}

static INT_PTR RunDialog(int templateId, DLGPROC procedure) {
  return DialogBoxParamA(SetupInstance, MAKEINTRESOURCEA(templateId), NULL, procedure, 0);
}

// see install.h
int RunInstall(void) {
  SetDefaultInstallPath();
  if (RunDialog(IDD_LICENSE, LicenseDialogProc) != 1) return 1;
  for (;;) {
    if (RunDialog(IDD_INSTALL_DIR, InstallDirDialogProc) != 1) return 1;
    StripTrailingBackslashes(InstallPath);
    if (CopyAllFiles()) break;
    if (ShowResourceMessage(NULL, IDS_COPY_FAILED, IDS_ERROR, MB_ICONERROR | MB_RETRYCANCEL) !=
        IDRETRY) {
      return 1;
    }
  }
  RegisterUninstallEntry();
  if (!CreateAndStartService()) {
    ShowResourceMessage(NULL, IDS_SERVICE_FAILED, IDS_FATAL_ERROR, MB_ICONERROR);
    return 1;
  }
  ShowResourceMessage(NULL, IDS_INSTALL_DONE, IDS_SUCCESS, MB_OK);
  return 0;
}
