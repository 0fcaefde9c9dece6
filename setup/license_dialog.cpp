// The licence dialog: loading the text, repairing its line breaks, and the
// two buttons.
#include "setup/license_dialog.h"

#include <stdlib.h>
#include <string.h>

#include "setup/line_breaks.h"
#include "setup/resource.h"
#include "setup/setup_state.h"

namespace {

const char LicenseFileName[] = "license.txt";

// A licence is a few kilobytes; anything this large is not one, and the
// limit keeps size + line feeds + 1 far from overflowing.
#define LICENSE_SIZE_LIMIT 0x01000000u

// Reads the whole licence file into a new terminated buffer (malloc), or
// returns null when the file cannot be opened, its size is unavailable or
// implausible, memory runs out, or the read fails or comes up short.
char *ReadLicenseFile(void) {
  HANDLE file = CreateFileA(LicenseFileName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  char *text = nullptr;
  DWORD sizeHigh = 0;
  DWORD size = GetFileSize(file, &sizeHigh);
  if (size != INVALID_FILE_SIZE && sizeHigh == 0 && size < LICENSE_SIZE_LIMIT) {
    text = (char *)malloc(size + 1);
    DWORD bytesRead = 0;
    if (text && (!ReadFile(file, text, size, &bytesRead, nullptr) || bytesRead != size)) {
      free(text);
      text = nullptr;
    }
    if (text) text[size] = 0;
  }
  CloseHandle(file);
  return text;
}

// Loads the licence with CR LF line breaks into edit IDC_LICENSE_TEXT.
// Returns 1, or 0 when the text could not be loaded.
int LoadLicenseText(HWND dialog) {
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

}  // namespace

/* see license_dialog.h */
INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      if (!LoadLicenseText(dialog)) {
        // Ended before it is ever shown; the message box stands alone.
        EndDialog(dialog, LICENSE_MISSING);
        ShowResourceMessage(nullptr, IDS_NO_LICENSE, IDS_FATAL_ERROR, MB_ICONERROR);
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
