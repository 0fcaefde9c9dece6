// Stands for a Windows program that hangs: sleeps for as many seconds as
// its argument says, then ends with 0.
#include <windows.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  Sleep((DWORD)atoi(argv[1]) * 1000);
  return 0;
}
