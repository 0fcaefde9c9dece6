// See service_fixture.h.
#include "tests/service/service_fixture.h"

#include <gtest/gtest.h>
#include <string.h>

#include "service/random_request.h"
#include "tools/service_control.h"

namespace {

const DWORD kDbwinBytes = 4096;

CRITICAL_SECTION DebugLock;
struct DebugLine {
  DWORD pid;
  std::string text;
};
std::vector<DebugLine> Captured;

DWORD WINAPI DebugListener(LPVOID) {
  HANDLE bufferReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
  HANDLE dataReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kDbwinBytes, "DBWIN_BUFFER");
  const unsigned char *view =
      (const unsigned char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kDbwinBytes);
  if (bufferReady == nullptr || dataReady == nullptr || view == nullptr) return 1;
  for (;;) {
    SetEvent(bufferReady);
    if (WaitForSingleObject(dataReady, INFINITE) != WAIT_OBJECT_0) return 1;
    DWORD pid;
    memcpy(&pid, view, sizeof pid);
    std::string text((const char *)view + 4, strnlen((const char *)view + 4, kDbwinBytes - 5));
    EnterCriticalSection(&DebugLock);
    Captured.push_back({pid, text});
    LeaveCriticalSection(&DebugLock);
  }
}

std::string WindowsDirectory(void) {
  char path[MAX_PATH];
  UINT length = GetWindowsDirectoryA(path, sizeof path);
  return std::string(path, length);
}

std::string SystemProgramPath(void) { return WindowsDirectory() + "\\system32\\havlo.exe"; }

// 1 when both files exist with the same bytes.
int SameFile(const std::string &a, const std::string &b) {
  HANDLE fa = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  HANDLE fb = CreateFileA(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  int same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
  while (same) {
    unsigned char ba[65536], bb[65536];
    DWORD na = 0, nb = 0;
    if (!ReadFile(fa, ba, sizeof ba, &na, nullptr) || !ReadFile(fb, bb, sizeof bb, &nb, nullptr) ||
        na != nb || memcmp(ba, bb, na) != 0) {
      same = 0;
    } else if (na == 0) {
      break;
    }
  }
  if (fa != INVALID_HANDLE_VALUE) CloseHandle(fa);
  if (fb != INVALID_HANDLE_VALUE) CloseHandle(fb);
  return same;
}

}  // namespace

std::string BuiltProgram(const char *unixPath) {
  std::string path = std::string("Z:") + unixPath;
  for (char &c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

DWORD ServiceInstallFresh(void) {
  std::string built = BuiltProgram(HAVLO_EXE);
  if (!SameFile(built, SystemProgramPath())) {
    // The program of a running service cannot be replaced.
    SERVICE_STATUS_PROCESS status;
    if (!ServiceStopped(TEST_SETTLE_MS, &status)) return ERROR_TIMEOUT;
    if (!CopyFileA(built.c_str(), SystemProgramPath().c_str(), FALSE)) return GetLastError();
  }
  return HavloServiceInstall(SystemProgramPath().c_str());
}

int ServiceRunning(void) {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) == 0 && status.dwCurrentState == SERVICE_RUNNING) return 1;
  if (!ServiceStopped(TEST_SETTLE_MS, &status)) return 0;
  if (HavloServiceStart() != 0) return 0;
  return HavloServiceAwait(SERVICE_RUNNING, TEST_SETTLE_MS, &status);
}

int ServiceStopped(DWORD timeoutMs, SERVICE_STATUS_PROCESS *status) {
  DWORD error = HavloServiceQuery(status);
  if (error == ERROR_SERVICE_DOES_NOT_EXIST) return 1;
  if (error == 0 && status->dwCurrentState == SERVICE_STOPPED) return 1;
  if (error == 0 && status->dwCurrentState == SERVICE_RUNNING) HavloServiceStop(nullptr);
  return HavloServiceAwait(SERVICE_STOPPED, timeoutMs, status);
}

DWORD ServiceProcessId(void) {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) != 0 || status.dwCurrentState != SERVICE_RUNNING) return 0;
  return status.dwProcessId;
}

long SeedFileSize(void) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA((WindowsDirectory() + "\\havlo.dat").c_str(), GetFileExInfoStandard,
                            &data)) {
    return -1;
  }
  return (long)data.nFileSizeLow;
}

void DebugCaptureStart(void) {
  static int started = 0;
  if (started) return;
  started = 1;
  InitializeCriticalSection(&DebugLock);
  HANDLE thread = CreateThread(nullptr, 0, DebugListener, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

std::vector<std::string> DebugLines(DWORD pid) {
  std::vector<std::string> lines;
  EnterCriticalSection(&DebugLock);
  for (const DebugLine &line : Captured) {
    if ((pid != 0 && line.pid != pid) || line.text.compare(0, 7, "[HAVLO]") != 0) continue;
    // The timing source's health tests report on the machine's timing,
    // which these tests do not control (under Wine the millisecond clock
    // fails and recovers now and then); they are no part of a request.
    if (line.text.find(" health test error = ") != std::string::npos) continue;
    std::string text = line.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  LeaveCriticalSection(&DebugLock);
  return lines;
}

void DebugClear(void) {
  EnterCriticalSection(&DebugLock);
  Captured.clear();
  LeaveCriticalSection(&DebugLock);
}

int DebugAwait(DWORD pid, const char *prefix, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    for (const std::string &line : DebugLines(pid)) {
      if (line.compare(0, strlen(prefix), prefix) == 0) return 1;
    }
    if (GetTickCount() - started >= timeoutMs) return 0;
    Sleep(10);
  }
}

TestPipe PipeOpen(DWORD size) {
  TestPipe pipe = {nullptr, nullptr};
  CreatePipe(&pipe.readEnd, &pipe.writeEnd, nullptr, size);
  return pipe;
}

void PipeClose(TestPipe *pipe) {
  if (pipe->readEnd != nullptr) CloseHandle(pipe->readEnd);
  if (pipe->writeEnd != nullptr) CloseHandle(pipe->writeEnd);
  pipe->readEnd = pipe->writeEnd = nullptr;
}

int SendMessageBytes(const unsigned char *bytes, DWORD length) {
  HANDLE mailslot = CreateFileA(MAILSLOT_NAME, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mailslot == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  BOOL ok = WriteFile(mailslot, bytes, length, &written, nullptr);
  CloseHandle(mailslot);
  return ok && written == length;
}

int SendRequest(uint32_t type, int32_t count, uint32_t processId, uint32_t handle) {
  RandomRequest request = {type, count, processId, handle};
  unsigned char wire[RANDOM_REQUEST_BYTES];
  RandomRequestEncode(&request, wire);
  return SendMessageBytes(wire, sizeof wire);
}

int RequestInto(const TestPipe &pipe, int32_t count) {
  return SendRequest(RANDOM_REQUEST_SEND_BYTES, count, GetCurrentProcessId(),
                     (uint32_t)(UINT_PTR)pipe.writeEnd);
}

DWORD PipeAvailable(HANDLE readEnd) {
  DWORD available = 0;
  if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) return 0;
  return available;
}

int ReadExactly(HANDLE readEnd, unsigned char *bytes, DWORD count, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  DWORD have = 0;
  while (have < count) {
    DWORD available = PipeAvailable(readEnd);
    if (available == 0) {
      if (GetTickCount() - started >= timeoutMs) return 0;
      Sleep(5);
      continue;
    }
    DWORD got = 0;
    DWORD wanted = count - have < available ? count - have : available;
    if (!ReadFile(readEnd, bytes + have, wanted, &got, nullptr)) return 0;
    have += got;
  }
  return 1;
}

namespace {

struct Drain {
  HANDLE from;
  std::string *into;
};

DWORD WINAPI DrainPipe(LPVOID parameter) {
  Drain *drain = (Drain *)parameter;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(drain->from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    drain->into->append(buffer, got);
  }
  return 0;
}

}  // namespace

int RunProgram(const std::string &program, const std::string &arguments, std::string *out,
               std::string *err, DWORD timeoutMs) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::string command = "\"" + program + "\" " + arguments;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  int code = -1;
  if (started) {
    Drain drains[2] = {{outRead, out}, {errRead, err}};
    HANDLE threads[2] = {CreateThread(nullptr, 0, DrainPipe, &drains[0], 0, nullptr),
                         CreateThread(nullptr, 0, DrainPipe, &drains[1], 0, nullptr)};
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
      DWORD exitCode = 0;
      GetExitCodeProcess(process.hProcess, &exitCode);
      code = (int)exitCode;
    } else {
      TerminateProcess(process.hProcess, 1);
    }
    WaitForMultipleObjects(2, threads, TRUE, TEST_SETTLE_MS);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return code;
}

namespace {
std::vector<HANDLE> Started;
}  // namespace

int ProgramStart(const std::string &program, const std::string &arguments, BackgroundProgram *p) {
  p->process = nullptr;
  p->out = nullptr;
  p->pending.clear();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outWrite = nullptr;
  if (!CreatePipe(&p->out, &outWrite, &inherit, 0)) return 0;
  SetHandleInformation(p->out, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = outWrite;
  std::string command = "\"" + program + "\" " + arguments;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  CloseHandle(outWrite);
  if (!started) {
    CloseHandle(p->out);
    p->out = nullptr;
    return 0;
  }
  CloseHandle(process.hThread);
  p->process = process.hProcess;
  HANDLE kept = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), process.hProcess, GetCurrentProcess(), &kept, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    Started.push_back(kept);
  }
  return 1;
}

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
  DWORD started = GetTickCount();
  for (;;) {
    size_t end = p->pending.find('\n');
    if (end != std::string::npos) {
      *line = p->pending.substr(0, end);
      p->pending.erase(0, end + 1);
      while (!line->empty() && line->back() == '\r') line->pop_back();
      return 1;
    }
    DWORD available = 0;
    if (!PeekNamedPipe(p->out, nullptr, 0, nullptr, &available, nullptr)) return 0;
    if (available > 0) {
      char buffer[256];
      DWORD got = 0;
      DWORD wanted = available < sizeof buffer ? available : sizeof buffer;
      if (!ReadFile(p->out, buffer, wanted, &got, nullptr)) return 0;
      p->pending.append(buffer, got);
      continue;
    }
    if (GetTickCount() - started >= timeoutMs) return 0;
    Sleep(5);
  }
}

int ProgramEnd(BackgroundProgram *p, DWORD timeoutMs) {
  int code = -1;
  if (p->process != nullptr) {
    if (WaitForSingleObject(p->process, timeoutMs) == WAIT_OBJECT_0) {
      DWORD exitCode = 0;
      GetExitCodeProcess(p->process, &exitCode);
      code = (int)exitCode;
    } else {
      TerminateProcess(p->process, 1);
      WaitForSingleObject(p->process, TEST_SETTLE_MS);
    }
    CloseHandle(p->process);
    p->process = nullptr;
  }
  if (p->out != nullptr) CloseHandle(p->out);
  p->out = nullptr;
  return code;
}

std::vector<std::string> LinesBeforeMarker(DWORD pid, const std::vector<std::string> &expected) {
  const std::string marker = "[HAVLO] OpenProcess error = ";
  size_t wanted = 1;
  for (const std::string &line : expected) wanted += line.compare(0, marker.size(), marker) == 0;
  EXPECT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 1, TEST_NO_SUCH_PROCESS, 0));
  DWORD started = GetTickCount();
  std::vector<std::string> lines;
  for (;;) {
    lines = DebugLines(pid);
    size_t seen = 0;
    for (const std::string &line : lines) seen += line.compare(0, marker.size(), marker) == 0;
    if (seen >= wanted) break;
    if (GetTickCount() - started >= TEST_BYTES_MS) {
      ADD_FAILURE() << "no marker line";
      return lines;
    }
    Sleep(10);
  }
  lines.pop_back();
  return lines;
}

std::vector<unsigned char> Fetch(int32_t count) {
  TestPipe pipe = PipeOpen(0);
  std::vector<unsigned char> bytes(count);
  if (!RequestInto(pipe, count) ||
      !ReadExactly(pipe.readEnd, bytes.data(), count, TEST_BYTES_BOUND_MS(count))) {
    bytes.clear();
  }
  PipeClose(&pipe);
  return bytes;
}

void ExpectStopsCleanly(void) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_EQ(0u, HavloServiceStop(nullptr));
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, TEST_STOP_BOUND_MS, &status))
      << "state " << status.dwCurrentState << " checkpoint " << status.dwCheckPoint;
  EXPECT_EQ(0u, status.dwWin32ExitCode);
  EXPECT_EQ(16, SeedFileSize());
}
