// Shared installer state, its default folder and string-table message boxes.
#include "setup/setup_state.h"

#include <string.h>

HINSTANCE SetupInstance;
char InstallPath[INSTALL_PATH_CAPACITY];

const char *const CopyList[] = {
    "setup.exe",   "license.txt",        "README", "havlo.lib", "havlo.h", "havlo64.lib",
    "havlo-config.cmake", "havlo-config-version.cmake", "",
};

const SystemCopy SystemCopies[] = {
    {"havlo.dll", "%s\\system32\\havlo.dll"},
    {"havlo.exe", "%s\\system32\\havlo.exe"},
    {0, 0},
};

const SystemCopy Wow64SystemCopies[] = {
    {"x64\\havlo.dll", "%s\\Sysnative\\havlo.dll"},
    {0, 0},
};

static const char DefaultFolderOnDrive[] = "Program Files\\HAVLO\\";

// see setup_state.h
int ShowResourceMessage(HWND owner, UINT textId, UINT captionId, UINT style) {
  char text[RESOURCE_TEXT_CAPACITY] = "";
  char caption[RESOURCE_TEXT_CAPACITY] = "";
  LoadStringA(SetupInstance, textId, text, sizeof text);
  LoadStringA(SetupInstance, captionId, caption, sizeof caption);
  return MessageBoxA(owner, text, caption, style);
}

// see setup_state.h
int RunningOnWow64(void) {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// see setup_state.h
int FormatDefaultInstallPath(const char *windowsDir, char *out) {
  out[0] = 0;
  // The drive and its root backslash are kept; anything else (a UNC path,
  // a bare "C:", an empty or unreadable directory) has no drive root.
  char drive = windowsDir[0];
  int isLetter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  if (!isLetter || windowsDir[1] != ':' || windowsDir[2] != '\\') return 0;
  memcpy(out, windowsDir, 3);
  memcpy(out + 3, DefaultFolderOnDrive, sizeof DefaultFolderOnDrive);
  return 1;
}

// see setup_state.h
void SetDefaultInstallPath(void) {
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  // 0 is a failure; a length of the capacity or more is the size the
  // directory would need, and the buffer then holds nothing usable.
  if (length == 0 || length >= sizeof windowsDir) windowsDir[0] = 0;
  FormatDefaultInstallPath(windowsDir, InstallPath);
}
