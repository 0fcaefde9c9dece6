/* see platform.h */
#include "tests/support/platform.h"

#include <windows.h>

bool RunningUnderWine(void) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
