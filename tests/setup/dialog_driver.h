// Driving the dialogs of another process the way a user does: find a
// dialog by its caption, read its texts, press its buttons with posted
// messages, and wait, always within a bound, for it to go away.
#ifndef HAVLO_TESTS_SETUP_DIALOG_DRIVER_H
#define HAVLO_TESTS_SETUP_DIALOG_DRIVER_H

#include <windows.h>

#include <string>

#include "tests/support/bounds.h"
#include "tests/support/wait.h"

// How often a driver looks for a dialog's change.
#define DRIVER_POLL_MS 20

// A folder of its own under the temporary directory, removed with all it
// holds (read-only files too) by RemoveTree.
std::string MakeWorkFolder(const char *name);
void RemoveTree(const std::string &folder);
bool WriteFileBytes(const std::string &path, const std::string &bytes);
std::string ReadFileBytes(const std::string &path);
bool IsDirectory(const std::string &path);
bool Exists(const std::string &path);
// Waits, within the bound, until path no longer exists.
bool WaitUntilDeleted(const std::string &path);

// The test host started with the given command-line tail in folder.
struct HostProcess {
  PROCESS_INFORMATION info;
};
bool StartHost(const std::string &arguments, const std::string &folder, HostProcess *host);
// Any program, started with the given command-line tail in folder.
bool StartProgram(const std::string &program, const std::string &arguments,
                  const std::string &folder, HostProcess *host);
// The exit code, or -1 when the host did not end within the bound (it is
// then ended, so that no test leaves a process behind).
int WaitForHostExit(HostProcess *host);

// The visible, enabled top-level dialog of the process with this exact
// caption, waited for; 0 when none appeared within the bound.
HWND WaitForDialog(const HostProcess &host, const char *caption);
// Whether the process has a visible dialog with this caption right now.
bool HasDialog(const HostProcess &host, const char *caption);
// Waits until window no longer exists; false when it outlived the bound.
bool WaitUntilGone(HWND window);

std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
// Text of a message box (its static 65535).
std::string MessageBoxText(HWND box);
// Selection of an edit control: start and end.
void EditSelection(HWND dialog, int id, DWORD *start, DWORD *end);
bool SetControlText(HWND dialog, int id, const std::string &text);
// Presses button id of dialog with a posted WM_COMMAND, after checking that
// dialog and button exist and are enabled.
bool PressButton(HWND dialog, int id);

// Index of the folder-list entry "[name]" of an old-style Open dialog,
// compared without regard to case; -1 when absent.
int FindFolderEntry(HWND list, const std::string &name);
std::string Lower(std::string text);

// The Windows name (through drive Z:) of a Linux path such as /work/x.
std::string WindowsPathOfUnixPath(const std::string &unixPath);

// Saves a screenshot of window as NAME.png in build/screenshots (or in the
// folder that HAVLO_SCREENSHOTS names); a failed capture fails no test.
void SaveScreenshot(HWND window, const char *name);

#endif
