/*
 * Copies the running program beside itself and keeps suspended processes of that copy, whose
 * handles stay in hProcesses until they are ended. A start that fails midway ends the earlier ones
 * through TwinProcessesEnd.
 */
#include "tests/pdh/twin_processes.h"

#include <string.h>

// see twin_processes.h
int TwinProcessesStart(TwinProcesses* twins, int count) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
  // A truncated path returns the full buffer size; under 5 characters nothing would precede the
  // extension.
  if (length == 0 || length >= sizeof path || length < 5) return 0;
  std::string own(path, length - 4);  // without ".exe"
  size_t slash = own.rfind('\\');
  // C:\t\run.exe in process 12 gives run_twin_12; without a backslash, npos + 1 wraps to 0 and all
  // of own is kept.
  twins->name = own.substr(slash + 1) + "_twin_" + std::to_string(GetCurrentProcessId());
  twins->image = own.substr(0, slash + 1) + twins->name + ".exe";
  if (!CopyFileA(path, twins->image.c_str(), FALSE)) return 0;
  for (int i = 0; i < count; i++) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    std::string commandLine = "\"" + twins->image + "\" --gtest_list_tests";
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(twins->image.c_str(), line.data(), NULL, NULL, FALSE, CREATE_SUSPENDED,
                        NULL, NULL, &startup, &child)) {
      TwinProcessesEnd(twins);
      return 0;
    }
    CloseHandle(child.hThread);
    twins->hProcesses.push_back(child.hProcess);
    twins->ids.push_back(child.dwProcessId);
  }
  return 1;
}

// see twin_processes.h
int TwinProcessesEndOne(TwinProcesses* twins, size_t which) {
  HANDLE hProcess = twins->hProcesses[which];
  if (!hProcess) return 0;
  // TerminateProcess only begins the end, hence the wait.
  int ended = TerminateProcess(hProcess, 0) && WaitForSingleObject(hProcess, 30000) == WAIT_OBJECT_0;
  CloseHandle(hProcess);
  // The slot stays, so other indexes hold and TwinProcessesEnd skips it.
  twins->hProcesses[which] = NULL;
  return ended;
}

// see twin_processes.h
void TwinProcessesEnd(TwinProcesses* twins) {
  for (size_t i = 0; i < twins->hProcesses.size(); i++) {
    if (twins->hProcesses[i]) TwinProcessesEndOne(twins, i);
  }
  // Windows refuses to delete the image of a running process, so this follows the loop.
  if (!twins->image.empty()) DeleteFileA(twins->image.c_str());
  twins->image.clear();
}
