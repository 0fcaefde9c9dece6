// The folder dialog (template IDD_INSTALL_DIR) and its folder picker, the
// old-style Open dialog run with template IDD_BROWSE and BrowseHookProc.
#ifndef HAVLO_SETUP_INSTALL_DIR_DIALOG_H
#define HAVLO_SETUP_INSTALL_DIR_DIALOG_H

#include <windows.h>

// Checks folder, its trailing backslashes dropped in place, as the folder
// to install into, with its messages owned by owner (none in quiet mode,
// where the question is answered Yes):
//  - a folder that the uninstaller could not act on: the message of the
//    rule it breaks (InstallFolderRefusal), 0;
//  - a directory: 1, unless it holds a file of the installation's
//    (CopyList) and is neither the recorded installation's folder
//    (RecordedPath), nor the one this run copied into (CopiedPath), nor
//    one whose setup.exe is this product's (ReadProductVersionOf: an
//    installation whose record was lost): IDS_DIR_HOLDS_FILE names the
//    file, 0; the system directory's files are never the user's;
//  - missing: the user is asked whether to create it (IDS_ASK_CREATE_DIR);
//    Yes creates one level (noted in CreatedPath) and returns 1, or shows
//    IDS_CANNOT_CREATE_DIR and returns 0; No returns 0;
//  - something else: IDS_NOT_A_DIR, 0.
int ConfirmInstallFolder(HWND owner, char *folder);

// Dialog procedure for DialogBoxParamA with IDD_INSTALL_DIR and no owner.
// Shows InstallPath in edit IDC_INSTALL_DIR, fully selected. Each press of
// Install copies the edited text, as typed, into InstallPath, then checks
// the folder it names (ConfirmInstallFolder): the dialog ends with 1 when
// the folder is accepted, and stays otherwise.
// Cancel ends it with 0. Browse opens the folder picker; its OK puts the
// picked folder into the edit, fully selected, and Cancel changes nothing.
// The process's current directory is the same after a browse as before it.
INT_PTR CALLBACK InstallDirDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Hook of the folder picker. It keeps the name field showing the full path
// of the folder last double-clicked into, and ends the picker itself at OK
// with the name field's text in the file buffer, unvalidated, so that
// GetOpenFileNameA returns nonzero exactly when the user pressed OK.
UINT_PTR CALLBACK BrowseHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
