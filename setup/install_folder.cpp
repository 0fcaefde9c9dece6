// see install_folder.h
#include "setup/install_folder.h"

#include <windows.h>

#include <string.h>

#include "setup/uninstall_record.h"

// A wide or OEM copy of a path of at most SETUP_PATH_LIMIT characters; each
// ANSI character becomes one OEM character in the single-byte code pages.
#define CONVERTED_PATH_CAPACITY (2 * SETUP_PATH_LIMIT + 2)

// see install_folder.h
int ToOemPath(const char *path, char *out, size_t capacity) {
  WCHAR wide[CONVERTED_PATH_CAPACITY];
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide,
                          CONVERTED_PATH_CAPACITY) == 0) {
    return 0;
  }
  BOOL substituted = FALSE;
  int length = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide, -1, out, (int)capacity,
                                   NULL, &substituted);
  return length > 0 && !substituted;
}

// see install_folder.h
int IsUsableInstallFolder(const char *folder) {
  if (!IsRecordedPathUsable(folder)) return 0;
  char full[CONVERTED_PATH_CAPACITY];
  char *name = NULL;
  DWORD length = GetFullPathNameA(folder, sizeof full, full, &name);
  if (length == 0 || length >= sizeof full || strcmp(full, folder) != 0) return 0;
  char oem[CONVERTED_PATH_CAPACITY];
  return ToOemPath(folder, oem, sizeof oem);
}
