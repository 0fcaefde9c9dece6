// The licence dialog (template IDD_LICENSE): shows "license.txt" of the
// current directory and asks the user to agree.
#ifndef HAVLO_SETUP_LICENSE_DIALOG_H
#define HAVLO_SETUP_LICENSE_DIALOG_H

#include <windows.h>

// Dialog procedure for DialogBoxParamA with IDD_LICENSE and no owner. The
// dialog ends with 1 when the user agrees, and with 0 when the user
// declines or closes it. When the licence cannot be loaded (file missing or
// unreadable, 16 MiB or larger, short read, or no memory for the text) it
// ends with LICENSE_MISSING before it is shown, and message IDS_NO_LICENSE with caption
// IDS_FATAL_ERROR is shown instead.
// Bare line feeds of the file are shown as line breaks; the text ends at
// the first zero byte of the file.
#define LICENSE_MISSING 2
INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
