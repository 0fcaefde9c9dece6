/*
 * Runs a test case in a second copy of this program and follows it through the lines it prints. An
 * environment variable tells the copy its role. After ChildStart succeeds, the other calls work on
 * the program it stored, until ChildClose ends it.
 */
#include "child_process.h"

#include <string.h>

#include "tests/support/process.h"

bool IsChildProcess() {
  // A value too long for the buffer returns the size needed, not 1, so only exactly "1" passes.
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
  child->program = started;
  child->received.clear();
  return 1;
}

int ChildAwaitLine(ChildProcess *child, const char *prefix, DWORD milliseconds, std::string *rest) {
  DWORD started = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - started;
    std::string line;
    // Unsigned subtraction keeps elapsed right across a tick count wrap; past the bound the wait
    // is 0, not a huge wrapped number.
    if (!ProgramLine(&child->program, &line, elapsed < milliseconds ? milliseconds - elapsed : 0)) {
      return 0;
    }
    child->received += line + "\n";
    if (line.compare(0, strlen(prefix), prefix) == 0) {
      *rest = line.substr(strlen(prefix));
      return 1;
    }
  }
}

int ChildKill(ChildProcess *child, DWORD milliseconds) {
  HANDLE process = child->program.process;
  if (process == nullptr) return 0;
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, CHILD_PROCESS_KILLED);
  // TerminateProcess returns before the process has ended, hence this wait.
  return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

void ChildClose(ChildProcess *child) {
  ProgramEnd(&child->program, 0, CHILD_PROCESS_KILLED);
}
