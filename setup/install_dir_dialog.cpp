// The folder dialog: validating and creating the folder, and the folder
// picker built on the old-style Open dialog.
#include "setup/install_dir_dialog.h"

#include <string.h>

#include "setup/install_folder.h"
#include "setup/installed_files.h"
#include "setup/resource.h"
#include "setup/setup_state.h"

// Longest text the edit accepts: a path without its terminator.
#define FOLDER_TEXT_LIMIT (INSTALL_PATH_CAPACITY - 1)

// Posted by the hook after a double click in the folder list, so that it
// runs once the Open dialog has changed into the folder.
#define WM_FOLDER_ENTERED (WM_USER + 256)

// The size of OPENFILENAMEA without the fields added after Windows 2000.
#define OPENFILENAME_CLASSIC_SIZE 76

namespace {

// Reads edit IDC_INSTALL_DIR into folder (INSTALL_PATH_CAPACITY).
void ReadFolderText(HWND dialog, char *folder) {
  folder[0] = 0;
  GetDlgItemTextA(dialog, IDC_INSTALL_DIR, folder, INSTALL_PATH_CAPACITY);
}

void StripTrailingBackslashes(char *path) {
  size_t length = strlen(path);
  while (length > 0 && path[length - 1] == '\\') path[--length] = 0;
}

// What the Install button finds at a path.
enum FolderStatus { FOLDER_MISSING, FOLDER_IS_DIRECTORY, FOLDER_IS_OTHER };

// A name with wildcards, or a bare drive such as "C:" (what remains of a
// typed drive root), which names a drive's current folder rather than a
// folder of its own: the dialog treats both as missing folders, which it
// then fails to create.
int IsTreatedAsMissing(const char *path) {
  return strpbrk(path, "?*") != nullptr || (strlen(path) == 2 && path[1] == ':');
}

FolderStatus QueryFolderStatus(const char *path) {
  if (IsTreatedAsMissing(path)) return FOLDER_MISSING;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FOLDER_MISSING;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FOLDER_IS_DIRECTORY : FOLDER_IS_OTHER;
}

// The first file of the installation that folder already holds, when
// folder is neither the recorded installation's, nor the one this run
// copied into, nor one whose setup.exe is this product's: its path into name (INSTALLED_PATH_CAPACITY). Returns 1 when
// there is one.
int HoldsAnInstalledName(const char *folder, char *name) {
  if (RecordedPath[0] != 0 && lstrcmpiA(folder, RecordedPath) == 0) return 0;
  if (CopiedPath[0] != 0 && lstrcmpiA(folder, CopiedPath) == 0) return 0;
  // A folder whose setup.exe is this product's is an installation whose
  // record was lost.
  char setupPath[INSTALLED_PATH_CAPACITY];
  wsprintfA(setupPath, "%s\\setup.exe", folder);
  unsigned long long version = 0;
  if (ReadProductVersionOf(setupPath, &version)) return 0;
  InstalledFile files[INSTALLED_FILE_LIMIT];
  int count = ListInstalledFiles(folder, files);
  for (int i = 0; i < count; i++) {
    if (!files[i].inFolder || GetFileAttributesA(files[i].path) == INVALID_FILE_ATTRIBUTES) {
      continue;
    }
    memcpy(name, files[i].path, strlen(files[i].path) + 1);
    return 1;
  }
  return 0;
}

}  // namespace

/* see install_dir_dialog.h */
int ConfirmInstallFolder(HWND owner, char *folder) {
  StripTrailingBackslashes(folder);
  // Only a folder that the uninstaller will accept again: a relative
  // folder, an alias such as "C:\." or "x\..", or a trailing blank (which
  // the platform drops when it creates the folder but not when it copies
  // into it) would give an installation that cannot be uninstalled. The
  // message names the rule the folder breaks.
  UINT refusal = IsTreatedAsMissing(folder) ? 0 : InstallFolderRefusal(folder);
  if (refusal != 0) {
    ShowFormattedMessage(owner, refusal, IDS_INSTALL_ERROR, MB_ICONERROR, folder);
    return 0;
  }

  switch (QueryFolderStatus(folder)) {
    case FOLDER_IS_DIRECTORY: {
      char name[INSTALLED_PATH_CAPACITY];
      if (!HoldsAnInstalledName(folder, name)) return 1;
      ShowFormattedMessage(owner, IDS_DIR_HOLDS_FILE, IDS_INSTALL_ERROR, MB_ICONERROR, folder,
                           name);
      return 0;
    }
    case FOLDER_IS_OTHER:
      ShowFormattedMessage(owner, IDS_NOT_A_DIR, IDS_INSTALL_ERROR, MB_ICONERROR, folder);
      return 0;
    case FOLDER_MISSING:
      break;
  }
  if (ShowFormattedMessage(owner, IDS_ASK_CREATE_DIR, IDS_INSTALL, MB_ICONQUESTION | MB_YESNO,
                           folder) != IDYES) {
    return 0;
  }
  if (CreateDirectoryA(folder, nullptr)) {
    lstrcpynA(CreatedPath, folder, INSTALL_PATH_CAPACITY);
    return 1;
  }
  ShowFormattedMessage(owner, IDS_CANNOT_CREATE_DIR, IDS_INSTALL_ERROR, MB_ICONERROR, folder);
  return 0;
}

namespace {

// The Install button: returns 1 when the dialog may end with 1.
int AcceptFolder(HWND dialog) {
  char folder[INSTALL_PATH_CAPACITY];
  ReadFolderText(dialog, folder);
  memcpy(InstallPath, folder, sizeof folder);
  return ConfirmInstallFolder(dialog, folder);
}

// The folder the picker lists first: for an absolute edited folder
// ("X:\..."), the deepest folder of its path that exists, at least the
// drive root; none (the picker's own choice) for any other text. Written
// into start (INSTALL_PATH_CAPACITY).
const char *BrowseStartFolder(const char *folder, char *start) {
  if (folder[0] == 0 || folder[1] != ':') return nullptr;
  memcpy(start, folder, INSTALL_PATH_CAPACITY);
  if (start[2] != '\\') {
    start[2] = '\\';
    start[3] = 0;
  }
  size_t length = strlen(start);
  while (length > 3 && QueryFolderStatus(start) != FOLDER_IS_DIRECTORY) {
    while (length > 3 && start[length - 1] != '\\') length--;
    if (length > 3) length--;  // the backslash before the cut-off name
    start[length] = 0;
  }
  return start;
}

// The Browse button.
void BrowseForFolder(HWND dialog) {
  char folder[INSTALL_PATH_CAPACITY];
  ReadFolderText(dialog, folder);
  StripTrailingBackslashes(folder);
  char start[INSTALL_PATH_CAPACITY];
  char title[RESOURCE_TEXT_CAPACITY] = "";
  LoadStringA(SetupInstance, IDS_BROWSE_TITLE, title, sizeof title);

  OPENFILENAMEA open;
  memset(&open, 0, sizeof open);
  open.lStructSize = OPENFILENAME_CLASSIC_SIZE;
  open.hwndOwner = dialog;
  open.hInstance = SetupInstance;
  open.lpstrFile = folder;
  open.nMaxFile = sizeof folder;
  open.lpstrInitialDir = BrowseStartFolder(folder, start);
  open.lpstrTitle = title;
  open.Flags = OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
  open.lpfnHook = BrowseHookProc;
  open.lpTemplateName = MAKEINTRESOURCEA(IDD_BROWSE);

  // The picker moves the current directory as it browses even with
  // OFN_NOCHANGEDIR on some platforms (Wine); the files to install are
  // taken from the current directory, so it is put back.
  char currentDir[MAX_PATH + 1];
  DWORD currentLength = GetCurrentDirectoryA(sizeof currentDir, currentDir);
  BOOL picked = GetOpenFileNameA(&open);
  if (currentLength > 0 && currentLength < sizeof currentDir) SetCurrentDirectoryA(currentDir);
  if (!picked) return;
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR, folder);
  SendDlgItemMessageA(dialog, IDC_INSTALL_DIR, EM_SETSEL, 0, -1);
}

}  // namespace

/* see install_dir_dialog.h */
INT_PTR CALLBACK InstallDirDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessageA(dialog, IDC_INSTALL_DIR, EM_LIMITTEXT, FOLDER_TEXT_LIMIT, 0);
      SetDlgItemTextA(dialog, IDC_INSTALL_DIR, InstallPath);
      SendDlgItemMessageA(dialog, IDC_INSTALL_DIR, EM_SETSEL, 0, -1);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (AcceptFolder(dialog)) EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_BROWSE:
          BrowseForFolder(dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

/* see install_dir_dialog.h */
UINT_PTR CALLBACK BrowseHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongA(dialog, DWL_USER, (LONG)lParam);
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        OPENFILENAMEA *open = (OPENFILENAMEA *)GetWindowLongA(dialog, DWL_USER);
        // The whole buffer: a limit of one less would cut a folder of the
        // longest length the folder dialog takes by its last character.
        SendDlgItemMessageA(dialog, IDC_OPEN_NAME, WM_GETTEXT, open->nMaxFile,
                            (LPARAM)open->lpstrFile);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDC_OPEN_FOLDER_LIST && HIWORD(wParam) == LBN_DBLCLK) {
        PostMessageA(dialog, WM_FOLDER_ENTERED, 0, 0);
        return FALSE;
      }
      return FALSE;
    case WM_FOLDER_ENTERED: {
      char folder[INSTALL_PATH_CAPACITY] = "";
      GetDlgItemTextA(dialog, IDC_OPEN_FOLDER_LABEL, folder, sizeof folder);
      SetDlgItemTextA(dialog, IDC_OPEN_NAME, folder);
      return TRUE;
    }
  }
  return FALSE;
}
