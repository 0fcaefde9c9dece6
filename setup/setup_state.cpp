// Shared installer state, its default folder and string-table message boxes.
#include "setup/setup_state.h"

#include <stdarg.h>
#include <string.h>

#include "setup/setup_log.h"

HINSTANCE SetupInstance;
int SetupQuiet;
char InstallPath[INSTALL_PATH_CAPACITY];
char RecordedPath[INSTALL_PATH_CAPACITY];
char CopiedPath[INSTALL_PATH_CAPACITY];
char CreatedPath[INSTALL_PATH_CAPACITY];

const char *const CopyList[] = {
    "setup.exe",   "license.txt",        "README", "havlo.lib", "havlo.h", "havlo64.lib",
    "havlo-config.cmake", "havlo-config-version.cmake", "",
};

const SystemCopy SystemCopies[] = {
    {"havlo.dll", "%s\\system32\\havlo.dll"},
    {"havlo.exe", "%s\\system32\\havlo.exe"},
    {nullptr, nullptr},
};

const SystemCopy Wow64SystemCopies[] = {
    {"x64\\havlo.dll", "%s\\Sysnative\\havlo.dll"},
    {nullptr, nullptr},
};

namespace {

const char DefaultFolderOnDrive[] = "Program Files\\HAVLO\\";

}  // namespace

// wsprintfA's own output limit and its terminator.
#define FORMATTED_TEXT_CAPACITY 1025

/* see setup_state.h */
namespace {

// The answer an unattended run gives to a box of this style.
int QuietAnswer(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDCANCEL;
  }
  return IDOK;
}

const char *ButtonName(int button) {
  switch (button) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    case IDRETRY:
      return "Retry";
  }
  return "nothing (the box could not be shown)";
}

}  // namespace

/* see setup_state.h */
int SetupMessage(HWND owner, const char *text, const char *caption, UINT style) {
  if ((style & MB_TYPEMASK) == MB_OK) {
    SetupLog("%s: %s", caption, text);
    return SetupQuiet ? IDOK : MessageBoxA(owner, text, caption, style);
  }
  int answer = SetupQuiet ? QuietAnswer(style) : MessageBoxA(owner, text, caption, style);
  SetupLog("%s: %s (answered %s)", caption, text, ButtonName(answer));
  return answer;
}

/* see setup_state.h */
int ShowResourceMessage(HWND owner, UINT textId, UINT captionId, UINT style) {
  char text[RESOURCE_TEXT_CAPACITY] = "";
  char caption[RESOURCE_TEXT_CAPACITY] = "";
  LoadStringA(SetupInstance, textId, text, sizeof text);
  LoadStringA(SetupInstance, captionId, caption, sizeof caption);
  return SetupMessage(owner, text, caption, style);
}

/* see setup_state.h */
int ShowFormattedMessage(HWND owner, UINT formatId, UINT captionId, UINT style, ...) {
  char format[RESOURCE_TEXT_CAPACITY] = "";
  char caption[RESOURCE_TEXT_CAPACITY] = "";
  char text[FORMATTED_TEXT_CAPACITY];
  LoadStringA(SetupInstance, formatId, format, sizeof format);
  LoadStringA(SetupInstance, captionId, caption, sizeof caption);
  va_list arguments;
  va_start(arguments, style);
  wvsprintfA(text, format, arguments);
  va_end(arguments);
  return SetupMessage(owner, text, caption, style);
}

/* see setup_state.h */
int RunningOnWow64(void) {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

/* see setup_state.h */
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

/* see setup_state.h */
void SetDefaultInstallPath(void) {
  char windowsDir[INSTALL_PATH_CAPACITY];
  UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  // 0 is a failure; a length of the capacity or more is the size the
  // directory would need, and the buffer then holds nothing usable.
  if (length == 0 || length >= sizeof windowsDir) windowsDir[0] = 0;
  FormatDefaultInstallPath(windowsDir, InstallPath);
}
