// The folder dialog (template IDD_INSTALL_DIR) and its folder picker, the
// old-style Open dialog run with template IDD_BROWSE and BrowseHookProc.
#ifndef HAVLO_SETUP_INSTALL_DIR_DIALOG_H
#define HAVLO_SETUP_INSTALL_DIR_DIALOG_H

#include <windows.h>

// Dialog procedure for DialogBoxParamA with IDD_INSTALL_DIR and no owner.
// Shows InstallPath in edit IDC_INSTALL_DIR, fully selected. Each press of
// Install copies the edited text, as typed, into InstallPath, then checks
// the folder it names without its trailing backslashes:
//  - a directory: the dialog ends with 1;
//  - missing: the user is asked whether to create it (IDS_ASK_CREATE_DIR);
//    Yes creates one level and ends with 1, or shows IDS_CANNOT_CREATE_DIR
//    and stays; No stays;
//  - something else: IDS_NOT_A_DIR is shown and the dialog stays.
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
