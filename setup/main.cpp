// setup.exe: installs havlo, or uninstalls it. The tail exactly
// "/uninstall" (case and blanks count) uninstalls with its question; a tail
// of switches with "/quiet" (command_line.h) runs without any window; any
// other tail installs through the dialogs, as an empty one does.
#include <windows.h>

#include "setup/command_line.h"
#include "setup/install.h"
#include "setup/setup_log.h"
#include "setup/setup_state.h"
#include "setup/uninstall.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  SetupInstance = instance;
  if (lstrcmpA(commandLine, "/uninstall") == 0) return Uninstall();
  SetupCommand command;
  int parsed = ParseSetupCommand(commandLine, &command);
  SetupQuiet = parsed ? command.quiet : AsksForQuietRun(commandLine);
  if (!SetupQuiet) {
    RememberSourceFolder();
    return RunInstall("");
  }
  if (!parsed) return SETUP_EXIT_FAILED;
  if (command.log[0] != 0 && !OpenSetupLog(command.log)) return SETUP_EXIT_FAILED;
  int result;
  if (command.uninstall) {
    result = Uninstall();
  } else {
    RememberSourceFolder();
    result = RunInstall(command.folder);
  }
  SetupLog("Exit code %d", result);
  CloseSetupLog();
  return result;
}
