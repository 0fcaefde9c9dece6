#include "child_process.h"

#include <string.h>

#include "tests/support/bounds.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

bool IsChildProcess() {
  char value[8];
  DWORD length = GetEnvironmentVariableA(CHILD_PROCESS_VARIABLE, value, sizeof value);
  return length == 1 && value[0] == '1';
}

int ChildStart(ChildProcess *child, const char *filter) {
  std::string program = OwnProgramPath();
  if (program.empty()) return 0;
  BackgroundProgram started;
  // The child inherits this process's environment as it is at creation.
  SetEnvironmentVariableA(CHILD_PROCESS_VARIABLE, "1");
  int created = ProgramStart(program, std::string("--gtest_filter=") + filter, &started);
  SetEnvironmentVariableA(CHILD_PROCESS_VARIABLE, nullptr);
  if (!created) return 0;
  child->process = started.process;
  child->output = started.out;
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
  bool closed = false;
  bool found = WaitUntil(
      [&] {
        // A peek never blocks, so that the bound holds while the child is
        // silent; it fails once the child has closed its end.
        DWORD available = 0;
        while (!FindLine(child->received, prefix, rest)) {
          if (!PeekNamedPipe(child->output, nullptr, 0, nullptr, &available, nullptr)) {
            closed = true;
            return true;
          }
          if (available == 0) return false;
          char buffer[512];
          DWORD got = 0;
          if (!ReadFile(child->output, buffer, available < sizeof buffer ? available : sizeof buffer,
                        &got, nullptr)) {
            closed = true;
            return true;
          }
          child->received.append(buffer, got);
        }
        return true;
      },
      milliseconds);
  return found && !closed;
}

int ChildKill(ChildProcess *child, DWORD milliseconds) {
  if (child->process == nullptr) return 0;
  if (WaitForSingleObject(child->process, 0) == WAIT_TIMEOUT) TerminateProcess(child->process, CHILD_PROCESS_KILLED);
  return WaitForSingleObject(child->process, milliseconds) == WAIT_OBJECT_0;
}

void ChildClose(ChildProcess *child) {
  if (child->process != nullptr) {
    ChildKill(child, TEST_SETTLE_MS);
    CloseHandle(child->process);
    child->process = nullptr;
  }
  if (child->output != nullptr) {
    CloseHandle(child->output);
    child->output = nullptr;
  }
}
