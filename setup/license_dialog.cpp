// The licence dialog: loading the text, repairing its line breaks, and the
// two buttons.
#include "setup/license_dialog.h"

#include <stdlib.h>
#include <string.h>

#include "setup/line_breaks.h"
#include "setup/resource.h"
#include "setup/setup_state.h"

static const char LicenseFileName[] = "license.txt";

// A licence is a few kilobytes; anything this large is not one, and the
// limit keeps size + line feeds + 1 far from overflowing.
#define LICENSE_SIZE_LIMIT 0x01000000u

// Reads the whole licence file into a new terminated buffer (malloc), or
// returns 0 when the file cannot be opened, its size is unavailable or
// implausible, memory runs out, or the read fails or comes up short.
static char *ReadLicenseFile(void) {
  HANDLE file = CreateFileA(LicenseFileName, GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char *text = 0;
  DWORD sizeHigh = 0;
  DWORD size = GetFileSize(file, &sizeHigh);
  if (size != INVALID_FILE_SIZE && sizeHigh == 0 && size < LICENSE_SIZE_LIMIT) {
    text = (char *)malloc(size + 1);
    DWORD bytesRead = 0;
    if (text && (!ReadFile(file, text, size, &bytesRead, NULL) || bytesRead != size)) {
      free(text);
      text = 0;
    }
    if (text) text[size] = 0;
  }
  CloseHandle(file);
  return text;
}

// Loads the licence with CR LF line breaks into edit IDC_LICENSE_TEXT.
// Returns 1, or 0 when the text could not be loaded.
static int LoadLicenseText(HWND dialog) {
  char *text = ReadLicenseFile();
  if (!text) return 0;
  size_t bareLineFeeds = CountBareLineFeeds(text);
  if (bareLineFeeds > 0) {
    size_t length = strlen(text);
    char *larger = (char *)realloc(text, length + bareLineFeeds + 1);
    if (!larger) {
      free(text);
      return 0;
    }
    text = larger;
    ExpandBareLineFeeds(text, bareLineFeeds);
  }
  HWND edit = GetDlgItem(dialog, IDC_LICENSE_TEXT);
  SendMessageA(edit, EM_LIMITTEXT, 0, 0);
  SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)text);
  free(text);
  return 1;
}

// see license_dialog.h
INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      if (!LoadLicenseText(dialog)) {
        // Ended before it is ever shown; the message box stands alone.
        EndDialog(dialog, LICENSE_MISSING);
        ShowResourceMessage(NULL, IDS_NO_LICENSE, IDS_FATAL_ERROR, MB_ICONERROR);
        return TRUE;
      }
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:  // also Esc and the system menu's Close
          EndDialog(dialog, 0);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
