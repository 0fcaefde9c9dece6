// Holds the desktop of its Wine prefix for as long as it runs, so that the
// desktop process (explorer.exe) that Wine starts for the first program
// with windows stays: otherwise Wine ends it a second after the last such
// program and starts it anew for the next one, and each new one holds the
// standard output of the program it was started for open for that second.
// scripts/test runs one in each prefix, with its output on /dev/null.
#include <windows.h>

int main() {
  // Connects this process, and so the prefix, to the desktop.
  if (GetDesktopWindow() == nullptr) return 1;
  Sleep(INFINITE);
  return 0;
}
