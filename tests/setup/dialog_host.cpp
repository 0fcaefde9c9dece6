// Test host for the installer's dialogs: runs one of them as setup.exe will
// and reports the result, so that dialog_test can drive the real dialogs.
//
//   dialog_host license                 licence dialog; exit code = its result
//   dialog_host folder                  folder dialog on the default folder
//   dialog_host folder PATH             folder dialog on PATH (the rest of
//                                       the command line, blanks included)
//   dialog_host message TEXTID CAPTIONID
//                                       ShowResourceMessage with MB_OK; exit
//                                       code = the button
//
// The folder dialog's exit code is its result; the host then writes
// "dialog_result.txt" into the directory it was started in: InstallPath on
// the first line, the process's current directory on the second.
// Exit code 3: the dialog could not be created; 4: bad command line.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "setup/install_dir_dialog.h"
#include "setup/license_dialog.h"
#include "setup/resource.h"
#include "setup/setup_state.h"

namespace {

int RunDialog(int templateId, DLGPROC procedure) {
  INT_PTR result = DialogBoxParamA(SetupInstance, MAKEINTRESOURCEA(templateId), nullptr,
                                   procedure, 0);
  return result == -1 ? 3 : (int)result;
}

int RunFolderDialog(const char *path) {
  char resultFile[MAX_PATH + 32];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, resultFile);
  if (length == 0 || length >= MAX_PATH) return 4;
  strcat(resultFile, "\\dialog_result.txt");
  if (path) {
    lstrcpynA(InstallPath, path, sizeof InstallPath);
  } else {
    SetDefaultInstallPath();
  }
  int result = RunDialog(IDD_INSTALL_DIR, InstallDirDialogProc);
  char currentDir[MAX_PATH + 1] = "";
  GetCurrentDirectoryA(sizeof currentDir, currentDir);
  FILE *out = fopen(resultFile, "wb");
  if (!out) return 4;
  fprintf(out, "%s\n%s\n", InstallPath, currentDir);
  fclose(out);
  return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  SetupInstance = instance;
  if (strcmp(commandLine, "license") == 0) return RunDialog(IDD_LICENSE, LicenseDialogProc);
  if (strcmp(commandLine, "folder") == 0) return RunFolderDialog(nullptr);
  if (strncmp(commandLine, "folder ", 7) == 0) return RunFolderDialog(commandLine + 7);
  unsigned textId = 0, captionId = 0;
  if (sscanf(commandLine, "message %u %u", &textId, &captionId) == 2) {
    return ShowResourceMessage(nullptr, textId, captionId, MB_OK);
  }
  return 4;
}
