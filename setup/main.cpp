// setup.exe: installs havlo, or uninstalls it when its command-line tail
// is exactly "/uninstall" (case and blanks count).
#include <windows.h>

#include "setup/install.h"
#include "setup/setup_state.h"
#include "setup/uninstall.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  SetupInstance = instance;
  if (lstrcmpA(commandLine, "/uninstall") == 0) return Uninstall();
  RememberSourceFolder();
  return RunInstall();
}
