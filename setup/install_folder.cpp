/* see install_folder.h */
#include "setup/install_folder.h"

#include <windows.h>

#include <string.h>

#include "setup/resource.h"
#include "setup/uninstall_record.h"

// A wide or OEM copy of a path of at most SETUP_PATH_LIMIT characters; each
// ANSI character becomes one OEM character in the single-byte code pages.
#define CONVERTED_PATH_CAPACITY (2 * SETUP_PATH_LIMIT + 2)

/* see install_folder.h */
int ToOemPath(const char *path, char *out, size_t capacity) {
  WCHAR wide[CONVERTED_PATH_CAPACITY];
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide,
                          CONVERTED_PATH_CAPACITY) == 0) {
    return 0;
  }
  BOOL substituted = FALSE;
  int length = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide, -1, out, (int)capacity,
                                   nullptr, &substituted);
  return length > 0 && !substituted;
}

namespace {

// What GetFullPathNameA makes of a device name in any folder: the
// device's own namespace.
const char kDevicePrefix[] = "\\\\.\\";

}  // namespace

/* see install_folder.h */
unsigned InstallFolderRefusal(const char *folder) {
  if (!IsRecordedPathUsable(folder)) {
    // Which of the text's rules it breaks, in the order they are tested.
    char drive = (char)(folder[0] | 0x20);  // lower case for a letter
    int fromDrive =
        drive >= 'a' && drive <= 'z' && folder[1] == ':' && folder[2] == '\\' && folder[3] != 0;
    if (!fromDrive) return IDS_DIR_NOT_FULL;
    if (strlen(folder) > RECORDED_FOLDER_LIMIT) return IDS_DIR_TOO_LONG;
    return IDS_DIR_BAD_CHARACTER;
  }
  char full[CONVERTED_PATH_CAPACITY];
  char *name = nullptr;
  DWORD length = GetFullPathNameA(folder, sizeof full, full, &name);
  if (length == 0 || length >= sizeof full) return IDS_UNUSABLE_DIR;
  if (strncmp(full, kDevicePrefix, sizeof kDevicePrefix - 1) == 0) return IDS_DIR_DEVICE_NAME;
  if (strcmp(full, folder) != 0) return IDS_UNUSABLE_DIR;
  char oem[CONVERTED_PATH_CAPACITY];
  if (!ToOemPath(folder, oem, sizeof oem)) return IDS_DIR_NO_OEM_FORM;
  return 0;
}

/* see install_folder.h */
int IsUsableInstallFolder(const char *folder) { return InstallFolderRefusal(folder) == 0; }
