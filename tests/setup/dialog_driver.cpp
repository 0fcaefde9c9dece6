/* see dialog_driver.h */
#include "dialog_driver.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "screenshot.h"
#include "tests/support/process.h"

std::string MakeWorkFolder(const char *name) {
  char temp[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return "";
  char folder[MAX_PATH + 64];
  snprintf(folder, sizeof folder, "%shavlo-%lu-%s", temp, GetCurrentProcessId(), name);
  RemoveTree(folder);
  return CreateDirectoryA(folder, nullptr) ? folder : "";
}

void RemoveTree(const std::string &folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      // Following ".." would climb out of the folder and delete its parent's contents.
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileA refuses read-only files, so the attribute is cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    // The open search would keep the directory in use and so hinder its removal below.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

bool WriteFileBytes(const std::string &path, const std::string &bytes) {
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may be written only at closing, so fclose must succeed too; it runs first so
  // that a short write still closes the file.
  return fclose(file) == 0 && ok;
}

// A file that cannot be opened reads the same as an empty one.
std::string ReadFileBytes(const std::string &path) {
  std::string bytes;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  fclose(file);
  return bytes;
}

bool IsDirectory(const std::string &path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would make a missing path
  // look like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WaitUntilDeleted(const std::string &path) {
  return WaitUntil([&path] { return !Exists(path); }, DRIVER_WAIT_MS, DRIVER_POLL_MS);
}

bool StartHost(const std::string &arguments, const std::string &folder, HostProcess *host) {
  char program[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return false;
  char *slash = strrchr(program, '\\');
  if (!slash) return false;
  strcpy(slash + 1, "dialog_host.exe");
  return StartProgram(program, arguments, folder, host);
}

bool StartProgram(const std::string &program, const std::string &arguments,
                  const std::string &folder, HostProcess *host) {
  BackgroundProgram started;
  memset(&host->info, 0, sizeof host->info);
  if (!ProgramStart(program, arguments, &started, 0, folder.c_str())) return false;
  host->info.hProcess = started.process;
  host->info.dwProcessId = started.id;
  return true;
}

int WaitForHostExit(HostProcess *host) {
  BackgroundProgram started;
  started.process = host->info.hProcess;
  started.id = host->info.dwProcessId;
  memset(&host->info, 0, sizeof host->info);
  return ProgramEnd(&started, DRIVER_WAIT_MS, 99);
}

struct DialogSearch {
  DWORD processId;
  const char *caption;
  HWND found;
};

namespace {

BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
  DialogSearch *search = (DialogSearch *)parameter;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId) return TRUE;
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (strcmp(className, "#32770") != 0) return TRUE;
  if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
  if (WindowText(window) != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

bool HasDialog(const HostProcess &host, const char *caption) {
  DialogSearch search = {host.info.dwProcessId, caption, nullptr};
  EnumWindows(MatchDialog, (LPARAM)&search);
  return search.found != nullptr;
}

HWND WaitForDialog(const HostProcess &host, const char *caption) {
  DialogSearch search = {host.info.dwProcessId, caption, nullptr};
  bool ended = false;
  WaitUntil(
      [&] {
        EnumWindows(MatchDialog, (LPARAM)&search);
        ended = !search.found && WaitForSingleObject(host.info.hProcess, 0) == WAIT_OBJECT_0;
        return search.found != nullptr || ended;
      },
      DRIVER_WAIT_MS, DRIVER_POLL_MS);
  return search.found;
}

bool WaitUntilGone(HWND window) {
  return WaitUntil([window] { return !IsWindow(window) || !IsWindowVisible(window); },
                   DRIVER_WAIT_MS, DRIVER_POLL_MS);
}

std::string WindowText(HWND window) {
  static char text[65536];
  DWORD_PTR copied = 0;
  text[0] = 0;
  // GetWindowText does not fetch the text of controls in another process; WM_GETTEXT does.
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG,
                           DRIVER_WAIT_MS, &copied)) {
    return "";
  }
  return std::string(text, copied);
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // The marker keeps a missing control apart from an empty one.
  return control ? WindowText(control) : std::string("<no control>");
}

std::string MessageBoxText(HWND box) { return ControlText(box, 0xFFFF); }

void EditSelection(HWND dialog, int id, DWORD *start, DWORD *end) {
  // EM_GETSEL returns both ends in 16-bit halves: 0x00170000 means start 0, end 23. Without an
  // answer both stay 0.
  DWORD_PTR packed = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, id), EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, DRIVER_WAIT_MS,
                      &packed);
  *start = LOWORD(packed);
  *end = HIWORD(packed);
}

bool SetControlText(HWND dialog, int id, const std::string &text) {
  DWORD_PTR result = 0;
  HWND control = GetDlgItem(dialog, id);
  return control && SendMessageTimeoutA(control, WM_SETTEXT, 0, (LPARAM)text.c_str(),
                                        SMTO_ABORTIFHUNG, DRIVER_WAIT_MS, &result) &&
         result;
}

bool PressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (!button || !IsWindowEnabled(dialog) || !IsWindowEnabled(button)) return false;
  // Posted, not sent: a handler that opens a modal box would keep a sent message from returning.
  // Success means only that the click was queued.
  return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button) != 0;
}

std::string Lower(std::string text) {
  for (char &c : text) c = (char)tolower((unsigned char)c);
  return text;
}

// The entries are read with the W calls: the A calls return UTF-16 across
// processes on Wine.
int FindFolderEntry(HWND list, const std::string &name) {
  DWORD_PTR count = 0;
  SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, DRIVER_WAIT_MS, &count);
  for (int i = 0; i < (int)count; i++) {
    wchar_t entry[MAX_PATH + 3] = L"";
    DWORD_PTR length = 0;
    SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, DRIVER_WAIT_MS, &length);
    // The buffer holds MAX_PATH characters, two brackets and the terminator. LB_ERR, -1, turns
    // into a huge unsigned number and is skipped here too.
    if (length >= MAX_PATH + 3) continue;
    SendMessageTimeoutW(list, LB_GETTEXT, i, (LPARAM)entry, SMTO_ABORTIFHUNG, DRIVER_WAIT_MS,
                        &length);
    std::string text;
    for (const wchar_t *p = entry; *p; p++) text += (char)*p;
    if (Lower(text) == Lower("[" + name + "]")) return i;
  }
  return -1;
}

std::string WindowsPathOfUnixPath(const std::string &unixPath) {
  // "/work/x" becomes "Z:\work\x"; a path without a leading slash only has its separators changed.
  std::string path = unixPath[0] == '/' ? "Z:" + unixPath : unixPath;
  for (char &c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

void SaveScreenshot(HWND window, const char *name) {
  const char *folder = getenv("HAVLO_SCREENSHOTS");
  if (!folder || !*folder) folder = HAVLO_SCREENSHOT_DIR;
  std::string windowsFolder = WindowsPathOfUnixPath(folder);
  CreateDirectoryA(windowsFolder.c_str(), nullptr);
  SaveWindowScreenshot(window, (windowsFolder + "\\" + name + ".png").c_str());
}
