// The client library's entry point: the seeded generators are set up when
// the DLL is loaded and wiped when it is unloaded or the process ends.
#include <windows.h>

#include "client/seeded_random.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    SeededRandomAttach();
  } else if (reason == DLL_PROCESS_DETACH) {
    SeededRandomDetach();
  }
  return TRUE;
}
