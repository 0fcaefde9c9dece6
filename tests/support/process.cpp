/* see process.h */
#include "tests/support/process.h"

#include <vector>

#include "tests/support/bounds.h"
#include "tests/support/wait.h"

namespace {

// Duplicates of every started program's process handle, for ProgramsEndAll.
std::vector<HANDLE> Started;

// The read end of one pipe and the string its bytes go to, as handed to a DrainPipe thread. It
// owns neither, so both must outlive the thread.
struct Drain {
  HANDLE from;
  std::string *into;
};

// Reads until ReadFile fails, which it does once every write end of the pipe is closed and the
// buffered bytes are used up. A write end left open in this process would keep the thread blocked
// here.
DWORD WINAPI DrainPipe(LPVOID parameter) {
  Drain *drain = (Drain *)parameter;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(drain->from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    drain->into->append(buffer, got);
  }
  return 0;
}

// CreateProcessA with standard handles out and err (null: none given).
BOOL Create(const std::string &program, const std::string &arguments, HANDLE out, HANDLE err,
            DWORD creation, const char *folder, PROCESS_INFORMATION *info) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // Without out the flag stays unset, and the null handles in startup are ignored.
  if (out != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
  }
  // The quotes keep a path with blanks in one piece, since CreateProcessA gets no separate program
  // name and takes it from here: C:\a b\t.exe with -x becomes "C:\a b\t.exe" -x.
  std::string command = "\"" + program + "\" " + arguments;
  // CreateProcessA takes a writable, null-terminated buffer, hence the copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  *info = PROCESS_INFORMATION{};
  // Handles are inherited only when out is given. Every inheritable handle of this process then
  // goes along, so callers first take the flag off their read ends.
  return CreateProcessA(nullptr, line.data(), nullptr, nullptr, out != nullptr, creation,
                        nullptr, folder, &startup, info);
}

// Waits for the process; its exit code, or -1 after killing it.
int Finish(HANDLE process, DWORD timeoutMs, UINT killedCode) {
  if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    return (int)exitCode;
  }
  // TerminateProcess only starts the end of the process; the wait after it lets the process be
  // gone before the caller goes on.
  TerminateProcess(process, killedCode);
  WaitForSingleObject(process, TEST_SETTLE_MS);
  return -1;
}

}  // namespace

int ProgramStart(const std::string &program, const std::string &arguments, BackgroundProgram *p,
                 unsigned flags, const char *folder) {
  *p = BackgroundProgram();
  HANDLE outWrite = nullptr;
  if (flags & PROGRAM_OUTPUT) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&p->out, &outWrite, &inherit, 0)) return 0;
    // CreatePipe made both ends inheritable, but the program needs only the write end. With a read
    // end of its own, it would not see the pipe break when the test closes p->out.
    SetHandleInformation(p->out, HANDLE_FLAG_INHERIT, 0);
  }
  PROCESS_INFORMATION info;
  BOOL started = Create(program, arguments, outWrite, outWrite,
                        (flags & PROGRAM_SUSPENDED) ? CREATE_SUSPENDED : 0, folder, &info);
  // The program has its own copy by now. If this one stayed open, the pipe would never end and
  // ProgramLine could not tell a finished program from a silent one.
  if (outWrite != nullptr) CloseHandle(outWrite);
  if (!started) {
    if (p->out != nullptr) CloseHandle(p->out);
    p->out = nullptr;
    return 0;
  }
  if (flags & PROGRAM_SUSPENDED) {
    p->thread = info.hThread;
  } else {
    CloseHandle(info.hThread);
  }
  p->process = info.hProcess;
  p->id = info.dwProcessId;
  // A second handle, because ProgramEnd closes p->process while ProgramsEndAll may still look at
  // the process later. If the duplication fails, the program still counts as started but is not in
  // the list.
  HANDLE kept = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), info.hProcess, GetCurrentProcess(), &kept, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    Started.push_back(kept);
  }
  return 1;
}

// A wait of 0 ms tells the programs that still run from those that have ended, which only have
// their handle closed. The handles in a BackgroundProgram are not touched, so ProgramEnd may still
// follow.
void ProgramsEndAll(void) {
  for (HANDLE process : Started) {
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, TEST_SETTLE_MS);
    }
    CloseHandle(process);
  }
  Started.clear();
}

int ProgramLine(BackgroundProgram *p, std::string *line, DWORD timeoutMs) {
  // Whether a whole line is pending or the output has ended. A peek never
  // blocks, so that the bound holds while the program is silent; it fails
  // once the program has closed its end.
  auto lineOrEnd = [p] {
    // Bytes are taken until a line break is pending, so a line may arrive in several pieces, and
    // lines already read are served without touching the pipe.
    while (p->pending.find('\n') == std::string::npos) {
      DWORD available = 0;
      if (p->out == nullptr || !PeekNamedPipe(p->out, nullptr, 0, nullptr, &available, nullptr)) {
        return true;
      }
      // Nothing to read yet: WaitUntil sleeps 5 ms and asks again.
      if (available == 0) return false;
      char buffer[256];
      DWORD got = 0;
      // Asking for no more than the peek reported keeps ReadFile from blocking. With 600 bytes
      // waiting and no line break, the rounds take 256, 256 and 88.
      DWORD wanted = available < sizeof buffer ? available : sizeof buffer;
      if (!ReadFile(p->out, buffer, wanted, &got, nullptr)) return true;
      p->pending.append(buffer, got);
    }
    return true;
  };
  if (!WaitUntil(lineOrEnd, timeoutMs, 5)) return 0;
  size_t end = p->pending.find('\n');
  // The output ended without a line break. The unfinished rest stays in pending and is not
  // returned as a line.
  if (end == std::string::npos) return 0;
  *line = p->pending.substr(0, end);
  // Only the first line goes: "a\r\nb\n" yields "a" and leaves "b\n" for the next call.
  p->pending.erase(0, end + 1);
  while (!line->empty() && line->back() == '\r') line->pop_back();
  return 1;
}

// Nothing reads the pipe during the wait, so a program with more output than the pipe holds stays
// blocked in its write until it is killed. One still suspended is killed too, as closing its
// thread handle does not resume it. On an empty p it returns -1.
int ProgramEnd(BackgroundProgram *p, DWORD timeoutMs, UINT killedCode) {
  int code = -1;
  if (p->thread != nullptr) CloseHandle(p->thread);
  if (p->process != nullptr) {
    code = Finish(p->process, timeoutMs, killedCode);
    CloseHandle(p->process);
  }
  if (p->out != nullptr) CloseHandle(p->out);
  *p = BackgroundProgram();
  return code;
}

int RunProgram(const std::string &program, const std::string &arguments, std::string *out,
               std::string *err, DWORD timeoutMs, const char *folder) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return -1;
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return -1;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION info;
  BOOL started = Create(program, arguments, outWrite, errWrite, 0, folder, &info);
  // Both write ends must be closed here, or the drains would never see the end of the output.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  int code = -1;
  if (started) {
    // One thread for each pipe, running while the program does: read one after the other, the pipe
    // not being read could fill up and block the program.
    Drain drains[2] = {{outRead, out}, {errRead, err}};
    HANDLE threads[2] = {CreateThread(nullptr, 0, DrainPipe, &drains[0], 0, nullptr),
                         CreateThread(nullptr, 0, DrainPipe, &drains[1], 0, nullptr)};
    code = Finish(info.hProcess, timeoutMs, 1);
    // The program's end does not mean that its last output has been read; out and err are complete
    // once both drains have returned.
    WaitForMultipleObjects(2, threads, TRUE, TEST_SETTLE_MS);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return code;
}

std::string OwnProgramPath(void) {
  char path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit is cut and the buffer's size returned, so that length counts as a
  // failure too.
  if (length == 0 || length >= sizeof path) return std::string();
  return std::string(path, length);
}
