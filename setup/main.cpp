// setup.exe: installs havlo, or uninstalls it, as its command-line tail
// (command_line.h) says: an empty tail installs through the dialogs,
// "/uninstall" uninstalls with its question, "/quiet" runs either without
// any window. A tail that does not parse ends with
// SETUP_EXIT_BAD_COMMAND_LINE and no window (the reason logged when it
// names a /log), and a second setup while one runs with SETUP_EXIT_BUSY,
// before either touches anything.
#include <windows.h>

#include "setup/command_line.h"
#include "setup/install.h"
#include "setup/resource.h"
#include "setup/setup_log.h"
#include "setup/setup_state.h"
#include "setup/uninstall.h"

namespace {

// Held by the one setup that runs, install or uninstall, until it exits;
// the session-wide name reaches every setup of the machine's sessions.
const char kSetupLockName[] = "Global\\HavloSetupRunning";

// Takes the setup lock for this process's lifetime. Returns 1, or 0 when
// another setup holds it.
int TakeSetupLock(void) {
  HANDLE lock = CreateMutexA(nullptr, FALSE, kSetupLockName);
  if (lock == nullptr) return 0;
  DWORD result = WaitForSingleObject(lock, 0);
  // An abandoned lock belonged to a setup that was ended from outside;
  // its next run repairs what it left.
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

int Run(const SetupCommand &command) {
  RememberSourceFolder();
  return command.uninstall ? Uninstall() : RunInstall(command.folder, command.downgrade);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  SetupInstance = instance;
  SetupCommand command;
  int parsed = ParseSetupCommand(commandLine, &command);
  char log[SWITCH_VALUE_CAPACITY];
  if (parsed) {
    lstrcpynA(log, command.log, sizeof log);
  } else {
    FindLogSwitch(commandLine, log);
  }
  // A tail that does not parse shows no window: it may be a deployment
  // tool's, with nobody to answer.
  SetupQuiet = parsed ? command.quiet : 1;
  int locked = TakeSetupLock();
  int logged = log[0] == 0 || OpenSetupLog(log);
  int result;
  if (!parsed) {
    SetupLog("Command line not understood: %s", command.error);
    result = SETUP_EXIT_BAD_COMMAND_LINE;
  } else if (!locked) {
    ShowResourceMessage(nullptr, IDS_SETUP_BUSY, IDS_FATAL_ERROR, MB_ICONERROR);
    result = SETUP_EXIT_BUSY;
  } else if (!logged) {
    result = SETUP_EXIT_FAILED;
  } else {
    result = Run(command);
  }
  SetupLog("Exit code %d", result);
  CloseSetupLog();
  return result;
}
