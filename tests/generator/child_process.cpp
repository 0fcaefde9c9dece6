#include "child_process.h"

#include <string.h>

bool IsChildProcess() {
  char value[8];
  DWORD length = GetEnvironmentVariableA(CHILD_PROCESS_VARIABLE, value, sizeof value);
  return length == 1 && value[0] == '1';
}

int ChildStart(ChildProcess *child, const char *filter) {
  char program[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return 0;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, &inherited, 0)) return 0;
  // Only the writing end goes to the child: with the reading end it
  // would keep its own output open and the parent would never see it close.
  SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);

  std::string command = std::string("\"") + program + "\" --gtest_filter=" + filter;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writing;
  startup.hStdError = writing;
  PROCESS_INFORMATION started;
  // The child inherits this process's environment as it is at creation.
  SetEnvironmentVariableA(CHILD_PROCESS_VARIABLE, "1");
  BOOL created = CreateProcessA(program, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &started);
  SetEnvironmentVariableA(CHILD_PROCESS_VARIABLE, nullptr);
  CloseHandle(writing);
  if (!created) {
    CloseHandle(reading);
    return 0;
  }
  CloseHandle(started.hThread);
  child->process = started.hProcess;
  child->output = reading;
  child->received.clear();
  return 1;
}

namespace {

// The rest of the first whole line of text that starts with prefix.
bool FindLine(const std::string &text, const char *prefix, std::string *rest) {
  size_t begin = 0;
  for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, strlen(prefix), prefix) == 0) {
      *rest = line.substr(strlen(prefix));
      return true;
    }
  }
  return false;
}

}  // namespace

int ChildAwaitLine(ChildProcess *child, const char *prefix, DWORD milliseconds, std::string *rest) {
  DWORD start = GetTickCount();
  for (;;) {
    if (FindLine(child->received, prefix, rest)) return 1;
    // A peek never blocks, so that the bound holds while the child is
    // silent; it fails once the child has closed its end.
    DWORD available = 0;
    if (!PeekNamedPipe(child->output, nullptr, 0, nullptr, &available, nullptr)) return 0;
    if (available > 0) {
      char buffer[512];
      DWORD got = 0;
      if (!ReadFile(child->output, buffer, available < sizeof buffer ? available : sizeof buffer,
                    &got, nullptr)) {
        return 0;
      }
      child->received.append(buffer, got);
      continue;
    }
    if (GetTickCount() - start > milliseconds) return 0;
    Sleep(1);
  }
}

int ChildKill(ChildProcess *child, DWORD milliseconds) {
  if (child->process == nullptr) return 0;
  if (WaitForSingleObject(child->process, 0) == WAIT_TIMEOUT) TerminateProcess(child->process, CHILD_PROCESS_KILLED);
  return WaitForSingleObject(child->process, milliseconds) == WAIT_OBJECT_0;
}

void ChildClose(ChildProcess *child) {
  if (child->process != nullptr) {
    ChildKill(child, 30000);
    CloseHandle(child->process);
    child->process = nullptr;
  }
  if (child->output != nullptr) {
    CloseHandle(child->output);
    child->output = nullptr;
  }
}
