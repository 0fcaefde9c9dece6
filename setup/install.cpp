// The install sequence of setup.exe.
#include "setup/install.h"

#include <windows.h>

#include <string.h>

#include "havlo_version.h"
#include "setup/install_dir_dialog.h"
#include "setup/installed_files.h"
#include "setup/license_dialog.h"
#include "setup/product_version.h"
#include "setup/registration.h"
#include "setup/resource.h"
#include "setup/setup_log.h"
#include "setup/setup_state.h"
#include "setup/uninstall.h"
#include "setup/uninstall_record.h"

namespace {

// The folder setup was started in, without trailing backslash ("C:" for
// the root of C:), so that "%s\%s" names a file in it.
char SourceFolder[INSTALL_PATH_CAPACITY];

void StripTrailingBackslashes(char *path) {
  size_t length = strlen(path);
  while (length > 0 && path[length - 1] == '\\') path[--length] = 0;
}

void SourcePath(const InstalledFile &file, char *path) {
  wsprintfA(path, "%s\\%s", SourceFolder, file.source);
}

// The outcome of one pass of copies.
struct CopyPass {
  int atNextStart;  // files scheduled to be replaced at the next start
  DWORD sizeKb;     // of every source file, rounded up
};

// Shows the failed copy of file with the system's reason for it; returns
// the button pressed (Cancel in quiet mode).
int ShowCopyFailure(const char *source, const char *destination, DWORD error) {
  char copyFailed[RESOURCE_TEXT_CAPACITY] = "";
  LoadStringA(SetupInstance, IDS_COPY_FAILED, copyFailed, sizeof copyFailed);
  char reason[RESOURCE_TEXT_CAPACITY];
  DescribeError(error, reason, sizeof reason);
  return ShowFormattedMessage(nullptr, IDS_COPY_FILE_FAILED, IDS_ERROR,
                              MB_ICONERROR | MB_RETRYCANCEL, copyFailed, source, destination,
                              reason);
}

// Puts every file in place, in copy order; stops at the first that fails,
// after its message. Returns 1 when all are in place or scheduled, 0 when
// one failed (*retry then says whether the user asked to try again).
int CopyAllFiles(CopyPass *pass, int *retry) {
  InstalledFile files[INSTALLED_FILE_LIMIT];
  int count = SourceFolder[0] == 0 ? 0 : ListInstalledFiles(InstallPath, files);
  *retry = 0;
  if (count == 0) {
    *retry = ShowCopyFailure(SourceFolder, InstallPath, ERROR_PATH_NOT_FOUND) == IDRETRY;
    return 0;
  }
  pass->atNextStart = 0;
  pass->sizeKb = 0;
  for (int i = 0; i < count; i++) {
    char source[INSTALLED_PATH_CAPACITY];
    SourcePath(files[i], source);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(source, GetFileExInfoStandard, &data)) {
      pass->sizeKb += (data.nFileSizeLow + 1023) / 1024;
    }
    // setup.exe started from the installation folder is already in place.
    if (lstrcmpiA(source, files[i].path) == 0) continue;
    DWORD error = 0;
    int outcome = PutFileInPlace(source, files[i].path, &error);
    if (outcome == FILE_FAILED) {
      SetupLog("Copy of %s failed", files[i].path);
      *retry = ShowCopyFailure(source, files[i].path, error) == IDRETRY;
      return 0;
    }
    if (outcome == FILE_AT_NEXT_START) pass->atNextStart++;
    SetupLog("%s %s", outcome == FILE_DONE ? "Copied" : "Replaced at the next start",
             files[i].path);
  }
  return 1;
}

// Removes the installation files of the folder an installation moves out
// of, and the folder once it is empty; returns the number of those left
// for the next start. Files that are not the installation's stay.
int RemoveOldFolder(const char *folder) {
  InstalledFile files[INSTALLED_FILE_LIMIT];
  int count = ListInstalledFiles(folder, files);
  int atNextStart = 0;
  for (int i = 0; i < count; i++) {
    if (!files[i].inFolder) continue;
    DWORD error = 0;
    int outcome = RemoveFile(files[i].path, &error);
    if (outcome == FILE_AT_NEXT_START) atNextStart++;
    if (outcome != FILE_DONE) {
      SetupLog("%s %s", outcome == FILE_AT_NEXT_START ? "Deleted at the next start" : "Kept",
               files[i].path);
    }
  }
  if (!RemoveDirectoryA(folder) && atNextStart > 0) {
    ScheduleAtNextStart(folder, nullptr);
  }
  SetupLog("Moved out of %s", folder);
  return atNextStart;
}

INT_PTR RunDialog(int templateId, DLGPROC procedure) {
  return DialogBoxParamA(SetupInstance, MAKEINTRESOURCEA(templateId), nullptr, procedure, 0);
}

// The folder to install into, chosen in the dialog or given by the switch.
// Returns SETUP_EXIT_DONE when InstallPath holds an accepted folder.
int ChooseFolder(const char *folderSwitch) {
  if (!SetupQuiet) {
    if (RunDialog(IDD_INSTALL_DIR, InstallDirDialogProc) != 1) return SETUP_EXIT_CANCELLED;
    StripTrailingBackslashes(InstallPath);
    return SETUP_EXIT_DONE;
  }
  if (folderSwitch[0] != 0) lstrcpynA(InstallPath, folderSwitch, INSTALL_PATH_CAPACITY);
  return ConfirmInstallFolder(nullptr, InstallPath) ? SETUP_EXIT_DONE : SETUP_EXIT_FAILED;
}

// Whether the installed version (from the record when recorded, otherwise
// from the version resource of folder's setup.exe) is newer than this
// setup's, and the run must end: then IDS_NEWER_INSTALLED has been shown.
// Same or older versions, and unknown ones, are updated; so is a newer one
// with /downgrade.
int RefusesNewerInstalled(int recorded, const char *folder, int downgrade) {
  unsigned long long installed = 0;
  char setupPath[INSTALLED_PATH_CAPACITY];
  wsprintfA(setupPath, "%s\\setup.exe", folder);
  int known = (recorded && ReadRecordedVersion(&installed)) ||
              ReadProductVersionOf(setupPath, &installed);
  if (!known) return 0;
  unsigned long long own = 0;
  ParseProductVersion(HAVLO_VERSION_STRING, &own);
  char text[PRODUCT_VERSION_TEXT_CAPACITY];
  FormatProductVersion(installed, text);
  SetupLog("Installed version %s", text);
  if (installed <= own) return 0;
  if (downgrade) {
    SetupLog("Downgrading to %s", HAVLO_VERSION_STRING);
    return 0;
  }
  ShowFormattedMessage(nullptr, IDS_NEWER_INSTALLED, IDS_FATAL_ERROR, MB_ICONERROR, text,
                       HAVLO_VERSION_STRING);
  return 1;
}

// Removes the folder this run created, once it is empty.
void RemoveCreatedFolder(void) {
  if (CreatedPath[0] == 0) return;
  if (RemoveDirectoryA(CreatedPath)) SetupLog("Removed %s", CreatedPath);
  CreatedPath[0] = 0;
}

// Puts back what this pass changed: every file it put in place and the
// service as backup recorded it. The folder it created stays for a retry
// (RemoveCreatedFolder). Returns 1 when all of it is back.
int RollBack(const ServiceBackup *backup) {
  SetupLog("Putting back what was installed before");
  int failed = RestorePlacedFiles();
  int serviceBack = backup->existed || ServiceIsInstalled() ? RestoreService(backup) : 1;
  return failed == 0 && serviceBack;
}

}  // namespace

/* see install.h */
int RememberSourceFolder(void) {
  DWORD length = GetCurrentDirectoryA(sizeof SourceFolder, SourceFolder);
  if (length == 0 || length >= sizeof SourceFolder) {
    SourceFolder[0] = 0;
    return 0;
  }
  StripTrailingBackslashes(SourceFolder);
  return 1;
}

/* see install.h */
int RunInstall(const char *folderSwitch, int downgrade) {
  SetupLog("Install from %s", SourceFolder);
  char recordedSetup[SETUP_PATH_LIMIT + 1];
  int recorded = ReadUninstallRecord(RecordedPath, recordedSetup);
  if (recorded) {
    SetupLog("Installed in %s", RecordedPath);
    if (RefusesNewerInstalled(1, RecordedPath, downgrade)) return SETUP_EXIT_NEWER_INSTALLED;
    memcpy(InstallPath, RecordedPath, sizeof InstallPath);
  } else {
    RecordedPath[0] = 0;
    SetDefaultInstallPath();
  }
  if (!SetupQuiet && folderSwitch[0] != 0) {
    lstrcpynA(InstallPath, folderSwitch, INSTALL_PATH_CAPACITY);
  }
  if (!SetupQuiet) {
    INT_PTR agreed = RunDialog(IDD_LICENSE, LicenseDialogProc);
    if (agreed == 0) return SETUP_EXIT_CANCELLED;
    if (agreed != 1) return SETUP_EXIT_FAILED;
  }
  CopyPass pass;
  ServiceBackup backup;
  for (;;) {
    int chosen = ChooseFolder(folderSwitch);
    if (chosen != SETUP_EXIT_DONE) return chosen;
    SetupLog("Installation folder %s", InstallPath);
    // Without a record, the folder's own setup.exe says what is installed.
    if (!recorded && RefusesNewerInstalled(0, InstallPath, downgrade)) {
      RemoveCreatedFolder();
      return SETUP_EXIT_NEWER_INSTALLED;
    }
    SaveService(&backup);
    // A service that would not stop goes on running the old program until
    // the next start, which the outcome then says.
    int stopped = !backup.existed || StopInstalledService();
    if (backup.existed) SetupLog(stopped ? "Service stopped" : "Service not stopped");
    int retry = 0;
    memcpy(CopiedPath, InstallPath, sizeof CopiedPath);
    if (CopyAllFiles(&pass, &retry)) {
      if (!stopped) pass.atNextStart++;
      break;
    }
    RollBack(&backup);
    if (!retry) {
      RemoveCreatedFolder();
      return SETUP_EXIT_FAILED;
    }
  }
  ServiceFailure failure;
  int service = InstallService(&failure);
  if (service != SERVICE_SETUP_RUNNING) {
    int back = RollBack(&backup);
    RemoveCreatedFolder();
    char reason[RESOURCE_TEXT_CAPACITY];
    DescribeError(failure.error, reason, sizeof reason);
    if (back) {
      ShowFormattedMessage(nullptr, IDS_SERVICE_NOT_STARTED, IDS_FATAL_ERROR, MB_ICONERROR,
                           failure.call, reason);
    } else {
      ShowResourceMessage(nullptr, IDS_SERVICE_FAILED, IDS_FATAL_ERROR, MB_ICONERROR);
    }
    return SETUP_EXIT_FAILED;
  }
  SetupLog("Service started");
  if (RecordedPath[0] != 0 && lstrcmpiA(RecordedPath, InstallPath) != 0) {
    pass.atNextStart += RemoveOldFolder(RecordedPath);
  }
  RegisterUninstallEntry(pass.sizeKb);
  SetupLog("Record written");
  // An uninstall before this install scheduled the folder's removal.
  CancelScheduledDeletion(InstallPath);
  KeepPlacedFiles();
  CreatedPath[0] = 0;
  if (pass.atNextStart > 0) {
    ShowResourceMessage(nullptr, IDS_INSTALL_RESTART, IDS_SUCCESS, MB_OK);
    return SETUP_EXIT_RESTART;
  }
  ShowResourceMessage(nullptr, IDS_INSTALL_DONE, IDS_SUCCESS, MB_OK);
  return SETUP_EXIT_DONE;
}
