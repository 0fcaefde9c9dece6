#include "tests/pdh/twin_processes.h"

#include <string.h>

#include "tests/support/bounds.h"
#include "tests/support/process.h"

/* see twin_processes.h */
int TwinProcessesStart(TwinProcesses* twins, int count) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path || length < 5) return 0;
  std::string own(path, length - 4);  // without ".exe"
  size_t slash = own.rfind('\\');
  twins->name = own.substr(slash + 1) + "_twin_" + std::to_string(GetCurrentProcessId());
  twins->image = own.substr(0, slash + 1) + twins->name + ".exe";
  if (!CopyFileA(path, twins->image.c_str(), FALSE)) return 0;
  for (int i = 0; i < count; i++) {
    BackgroundProgram child;
    if (!ProgramStart(twins->image, "--gtest_list_tests", &child, PROGRAM_SUSPENDED)) {
      TwinProcessesEnd(twins);
      return 0;
    }
    // Never resumed: it only has to exist.
    CloseHandle(child.thread);
    twins->hProcesses.push_back(child.process);
    twins->ids.push_back(child.id);
  }
  return 1;
}

/* see twin_processes.h */
int TwinProcessesEndOne(TwinProcesses* twins, size_t which) {
  HANDLE hProcess = twins->hProcesses[which];
  if (!hProcess) return 0;
  int ended = TerminateProcess(hProcess, 0) && WaitForSingleObject(hProcess, TEST_SETTLE_MS) == WAIT_OBJECT_0;
  CloseHandle(hProcess);
  twins->hProcesses[which] = nullptr;
  return ended;
}

/* see twin_processes.h */
void TwinProcessesEnd(TwinProcesses* twins) {
  for (size_t i = 0; i < twins->hProcesses.size(); i++) {
    if (twins->hProcesses[i]) TwinProcessesEndOne(twins, i);
  }
  // Windows refuses to delete the image of a running process, so this follows the loop.
  if (!twins->image.empty()) DeleteFileA(twins->image.c_str());
  twins->image.clear();
}
