/* see service_fixture.h */
#include <winsock2.h>

#include "tests/service/service_fixture.h"

#include <gtest/gtest.h>
#include <string.h>

#include "protocol/havlo_protocol.h"
#include "tools/service_control.h"

namespace {

// The whole shared section of the OutputDebugString protocol: a 4-byte process id, then the text
// with its terminating null.
const DWORD kDbwinBytes = 4096;

// Guards Captured, which the listener thread appends to while tests read it. DebugCaptureStart
// initializes it, so that call must come before DebugLines, DebugClear or DebugAwait.
CRITICAL_SECTION DebugLock;
struct DebugLine {
  DWORD pid;
  std::string text;
};
// Holds lines of every process, unfiltered, until DebugClear; DebugLines picks out the wanted ones
// at each read.
std::vector<DebugLine> Captured;

// Plays the debugger's side of OutputDebugStringA: writers wait for DBWIN_BUFFER_READY, fill the
// section and set DBWIN_DATA_READY. It has no stop of its own and runs until the process ends,
// unless an object cannot be made or a wait fails.
DWORD WINAPI DebugListener(LPVOID) {
  HANDLE bufferReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
  HANDLE dataReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kDbwinBytes, "DBWIN_BUFFER");
  const unsigned char *view =
      (const unsigned char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kDbwinBytes);
  if (bufferReady == nullptr || dataReady == nullptr || view == nullptr) return 1;
  for (;;) {
    // Set only after the previous text has been copied out, so a writer cannot overwrite a line
    // still being read. The event is auto-reset, so each set admits one writer.
    SetEvent(bufferReady);
    if (WaitForSingleObject(dataReady, INFINITE) != WAIT_OBJECT_0) return 1;
    DWORD pid;
    memcpy(&pid, view, sizeof pid);
    // The text begins after the 4-byte id, which leaves 4092 bytes; the bound of 4091 keeps the
    // scan inside the view even when no terminator is there.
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
  // A file that cannot be opened makes the answer 0, so a program not yet installed counts as
  // different and gets copied.
  HANDLE fa = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  HANDLE fb = CreateFileA(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  int same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
  // Compares in steps of 64 KiB. Files of 70000 and 70001 bytes with a common start pass the first
  // step and differ in the second, 4464 bytes against 4465. Only both files ending in the same
  // step leaves the loop with 1.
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

// Wine shows the Unix root as drive Z:, so "/build/x.exe" becomes "Z:\build\x.exe".
std::string BuiltProgram(const char *unixPath) {
  std::string path = std::string("Z:") + unixPath;
  for (char &c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Returns 0 or a Windows error code. When the installed program already has the built one's bytes,
// nothing is stopped or copied and only the install call is made.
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

// A service in any state but running is first brought to stopped, so the start is not sent while a
// start or stop is still pending. Returns 0 as soon as one step fails.
int ServiceRunning(void) {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) == 0 && status.dwCurrentState == SERVICE_RUNNING) return 1;
  if (!ServiceStopped(TEST_SETTLE_MS, &status)) return 0;
  if (HavloServiceStart() != 0) return 0;
  return HavloServiceAwait(SERVICE_RUNNING, TEST_SETTLE_MS, &status);
}

// A service that is not installed counts as stopped. The stop control is sent only to a running
// service; in the other states this just waits, up to timeoutMs, for the stopped state.
int ServiceStopped(DWORD timeoutMs, SERVICE_STATUS_PROCESS *status) {
  DWORD error = HavloServiceQuery(status);
  if (error == ERROR_SERVICE_DOES_NOT_EXIST) return 1;
  if (error == 0 && status->dwCurrentState == SERVICE_STOPPED) return 1;
  if (error == 0 && status->dwCurrentState == SERVICE_RUNNING) HavloServiceStop(nullptr);
  return HavloServiceAwait(SERVICE_STOPPED, timeoutMs, status);
}

// Returns 0 when the service is not running. DebugLines and DebugAwait take 0 as "any process", so
// check the result before passing it on.
DWORD ServiceProcessId(void) {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceQuery(&status) != 0 || status.dwCurrentState != SERVICE_RUNNING) return 0;
  return status.dwProcessId;
}

void DebugCaptureStart(void) {
  static int started = 0;
  if (started) return;
  started = 1;
  // The lock must exist before the thread does, since the listener enters it at its first captured
  // line.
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
  return WaitUntil(
      [&] {
        for (const std::string &line : DebugLines(pid)) {
          if (line.compare(0, strlen(prefix), prefix) == 0) return true;
        }
        return false;
      },
      timeoutMs, 10);
}

// A size of 0 asks for the system's default buffer. If the pipe cannot be made, both ends stay
// null, which PipeClose accepts.
TestPipe PipeOpen(DWORD size) {
  TestPipe pipe = {nullptr, nullptr};
  CreatePipe(&pipe.readEnd, &pipe.writeEnd, nullptr, size);
  return pipe;
}

// A null end is one already closed. A test that closes an end itself must set it to null, or it
// would be closed twice here.
void PipeClose(TestPipe *pipe) {
  if (pipe->readEnd != nullptr) CloseHandle(pipe->readEnd);
  if (pipe->writeEnd != nullptr) CloseHandle(pipe->writeEnd);
  pipe->readEnd = pipe->writeEnd = nullptr;
}

namespace {
std::string RequestMailslot = MAILSLOT_NAME;
}  // namespace

void RequestMailslotSet(const std::string &name) { RequestMailslot = name; }

int SendMessageBytes(const unsigned char *bytes, DWORD length) {
  HANDLE mailslot = CreateFileA(RequestMailslot.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mailslot == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  BOOL ok = WriteFile(mailslot, bytes, length, &written, nullptr);
  CloseHandle(mailslot);
  return ok && written == length;
}

SocketPair SocketPairOpen(void) {
  WSADATA data;
  SocketPair pair = {INVALID_SOCKET, INVALID_SOCKET};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return pair;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, (sockaddr *)&address, sizeof address) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, (sockaddr *)&address, &length) == 0) {
    pair.named = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(pair.named, (sockaddr *)&address, sizeof address) == 0) {
      pair.peer = accept(listener, nullptr, nullptr);
    }
  }
  closesocket(listener);
  return pair;
}

unsigned long SocketPairArrived(const SocketPair &pair) {
  u_long available = 0;
  ioctlsocket(pair.peer, FIONREAD, &available);
  return available;
}

void SocketPairClose(SocketPair *pair) {
  if (pair->named != INVALID_SOCKET) closesocket(pair->named);
  if (pair->peer != INVALID_SOCKET) closesocket(pair->peer);
  pair->named = pair->peer = INVALID_SOCKET;
}

// Nothing is checked here, so tests can send wrong types, counts, process ids and handles on
// purpose. The result says only that the message was queued, not that it was served.
int SendRequest(uint32_t type, int32_t count, uint32_t processId, uint32_t handle) {
  RandomRequest request = {type, count, processId, handle};
  unsigned char wire[RANDOM_REQUEST_BYTES];
  RandomRequestEncode(&request, wire);
  return SendMessageBytes(wire, sizeof wire);
}

// A handle value means something only within its own process, so the request carries this
// process's id beside it. The cast to 32 bits loses nothing, as Windows handles have only 32
// significant bits.
int RequestInto(const TestPipe &pipe, int32_t count) {
  return SendRequest(RANDOM_REQUEST_SEND_BYTES, count, GetCurrentProcessId(),
                     (uint32_t)(UINT_PTR)pipe.writeEnd);
}

// Also 0 when the peek fails, as on a pipe whose write end is gone, so callers cannot tell a
// broken pipe from an empty one.
DWORD PipeAvailable(HANDLE readEnd) {
  DWORD available = 0;
  if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) return 0;
  return available;
}

int ReadExactly(HANDLE readEnd, unsigned char *bytes, DWORD count, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  DWORD have = 0;
  while (have < count) {
    DWORD available = 0;
    DWORD elapsed = GetTickCount() - started;
    if (!WaitUntil([&] { return (available = PipeAvailable(readEnd)) > 0; },
                   elapsed < timeoutMs ? timeoutMs - elapsed : 0, 5)) {
      return 0;
    }
    DWORD got = 0;
    DWORD wanted = count - have < available ? count - have : available;
    if (!ReadFile(readEnd, bytes + have, wanted, &got, nullptr)) return 0;
    have += got;
  }
  return 1;
}

std::vector<std::string> LinesBeforeMarker(DWORD pid, const std::vector<std::string> &expected) {
  const std::string marker = "[HAVLO] OpenProcess error = ";
  size_t wanted = 1;
  for (const std::string &line : expected) wanted += line.compare(0, marker.size(), marker) == 0;
  EXPECT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 1, TEST_NO_SUCH_PROCESS, 0));
  std::vector<std::string> lines;
  bool marked = WaitUntil(
      [&] {
        lines = DebugLines(pid);
        size_t seen = 0;
        for (const std::string &line : lines) seen += line.compare(0, marker.size(), marker) == 0;
        return seen >= wanted;
      },
      TEST_BYTES_MS, 10);
  if (!marked) {
    ADD_FAILURE() << "no marker line";
    return lines;
  }
  lines.pop_back();
  return lines;
}

// Asks the running service for count bytes through a pipe of its own; an empty vector means that
// the request or the read failed.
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

// A failed ASSERT leaves only this function, and the calling test goes on. The seed file is looked
// at only after the stopped state is reached, and must then have 16 bytes.
void ExpectStopsCleanly(void) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_EQ(0u, HavloServiceStop(nullptr));
  ASSERT_TRUE(HavloServiceAwait(SERVICE_STOPPED, TEST_STOP_BOUND_MS, &status))
      << "state " << status.dwCurrentState << " checkpoint " << status.dwCheckPoint;
  EXPECT_EQ(0u, status.dwWin32ExitCode);
  EXPECT_EQ(16, SeedFileSize());
}
