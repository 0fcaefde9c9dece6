// The service host and the request server in this process, over a
// stand-in generator that counts what is asked of it: what the server
// takes from the reservoir for each kind of request, and what the control
// handler holds when it wakes the readers. The server's calls of WriteFile,
// ReadFile and OutputDebugStringA go through recorders of this program (its
// import table's entries), which can also make a mailslot read fail.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/havlo.h"
#include "generator/gatherer.h"
#include "generator/generator.h"
#include "generator/reservoir.h"
#include "protocol/havlo_protocol.h"
#include "service/server.h"
#include "service/service.h"
#include "tests/support/wait.h"
#include "tests/service/service_fixture.h"
#include "tests/support/import_table.h"
#include "tests/support/platform.h"

// ---- The stand-in generator

namespace {

// The server's stop event and mailslot, as the test hands them to it.
HANDLE Stop = nullptr;
HANDLE Mailslot = INVALID_HANDLE_VALUE;

volatile LONG ReservoirReads = 0;
volatile LONG GeneratorStops = 0;
volatile LONG StopsWithStatusLockHeld = 0;

// The stand-in's output. Unlimited: every read gets all it asks for at
// once. Paced: output comes in 8-byte blocks at OutputBytesPerSecond and
// is held up to 247 bytes, as the gatherer fills the real reservoir (it
// starts empty when the pace is set); a read takes what is held and waits
// for more as long as it may. Starved: none ever comes; a read waits as
// long as it may (or for the stop) and takes nothing. The bytes are 0x42,
// or while StreamBytes is set the next ones of a stream in which no short
// run repeats (StreamByte), in the order handed out.
enum OutputMode { kUnlimited, kPaced, kStarved };
const int32_t kStandInBlockBytes = 8;
const int32_t kStandInHeldBytes = 247;
CRITICAL_SECTION OutputLock;
OutputMode Output = kUnlimited;
DWORD OutputBytesPerSecond = 0;
// Paced: the bytes held, and the credit towards the next block (in bytes
// times milliseconds) since OutputTick.
int32_t OutputHeld = 0;
uint64_t OutputCredit = 0;
DWORD OutputTick = 0;
volatile LONG StreamBytes = 0;
// The position in the stream of the next byte handed out.
volatile LONG StreamPosition = 0;
// Reads begun while starved, and an event set at each.
volatile LONG StarvedReads = 0;
HANDLE StarvedReadSeen = CreateEventA(nullptr, FALSE, FALSE, nullptr);
// Reads that were given a time to wait (waitMs above 0).
volatile LONG WaitingReads = 0;

struct OutputLockInit {
  OutputLockInit() { InitializeCriticalSection(&OutputLock); }
} outputLockInit;

unsigned char StreamByte(uint32_t position) {
  return (unsigned char)((position * 2654435761u) >> 24);
}

// Sets how the stand-in makes its output from now on.
void OutputSet(OutputMode mode, DWORD bytesPerSecond = 0) {
  EnterCriticalSection(&OutputLock);
  Output = mode;
  OutputBytesPerSecond = bytesPerSecond;
  OutputHeld = 0;
  OutputCredit = 0;
  OutputTick = GetTickCount();
  LeaveCriticalSection(&OutputLock);
}

// Under OutputLock: the paced output made since the last look, added to
// what is held; and how long until the next block (INFINITE: none comes).
DWORD OutputRefill(void) {
  if (Output == kStarved) return INFINITE;
  if (Output == kUnlimited) return 0;
  DWORD now = GetTickCount();
  OutputCredit += (uint64_t)(now - OutputTick) * OutputBytesPerSecond;
  OutputTick = now;
  const uint64_t block = (uint64_t)kStandInBlockBytes * 1000;
  while (OutputCredit >= block && OutputHeld + kStandInBlockBytes <= kStandInHeldBytes) {
    OutputHeld += kStandInBlockBytes;
    OutputCredit -= block;
  }
  // A full reservoir makes nothing more until it is read.
  if (OutputHeld + kStandInBlockBytes > kStandInHeldBytes && OutputCredit > block) {
    OutputCredit = block;
  }
  return (DWORD)((block - (OutputCredit < block ? OutputCredit : block)) / OutputBytesPerSecond + 1);
}

void OutputFill(unsigned char *destination, int32_t count) {
  if (!InterlockedCompareExchange(&StreamBytes, 0, 0)) {
    memset(destination, 0x42, (size_t)count);
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    destination[i] = StreamByte((uint32_t)InterlockedIncrement(&StreamPosition) - 1);
  }
}

// An interrogation, which the handler answers under the status lock.
DWORD WINAPI Interrogate(LPVOID) {
  ServiceCtrlHandler(SERVICE_CONTROL_INTERROGATE);
  return 0;
}

}  // namespace

int32_t ReservoirReadWithin(unsigned char *destination, int32_t count, DWORD waitMs) {
  if (count <= 0) return 0;
  InterlockedIncrement(&ReservoirReads);
  if (waitMs > 0) InterlockedIncrement(&WaitingReads);
  DWORD began = GetTickCount();
  int32_t copied = 0;
  for (int first = 1;; first = 0) {
    EnterCriticalSection(&OutputLock);
    DWORD nextMs = OutputRefill();
    int32_t take = count - copied;
    if (Output == kStarved) {
      take = 0;
    } else if (Output == kPaced && take > OutputHeld) {
      take = OutputHeld;
    }
    OutputFill(destination + copied, take);
    if (Output == kPaced) OutputHeld -= take;
    OutputMode mode = Output;
    LeaveCriticalSection(&OutputLock);
    copied += take;
    if (mode == kStarved && first) {
      InterlockedIncrement(&StarvedReads);
      SetEvent(StarvedReadSeen);
    }
    DWORD spent = GetTickCount() - began;
    if (copied == count || waitMs == 0 || spent >= waitMs) return copied;
    DWORD left = waitMs == INFINITE ? INFINITE : waitMs - spent;
    // Looked at again at least every 50 ms: the test may change the mode.
    DWORD wait = nextMs < left ? nextMs : left;
    if (wait > 50) wait = 50;
    if (WaitForSingleObject(Stop, wait) == WAIT_OBJECT_0) return copied;
  }
}

// Notes whether another thread's control could be answered just now: it
// could not while this thread held the status lock. A control kept
// waiting is answered once the lock is released.
void GeneratorStop(void) {
  InterlockedIncrement(&GeneratorStops);
  HANDLE thread = CreateThread(nullptr, 0, Interrogate, nullptr, 0, nullptr);
  bool answered = thread != nullptr && WaitForSingleObject(thread, TEST_SETTLE_MS) == WAIT_OBJECT_0;
  if (thread != nullptr) CloseHandle(thread);
  if (!answered) InterlockedIncrement(&StopsWithStatusLockHeld);
}

// Ends once the test lets it. Its parameter, the host's stop event, is
// kept for the test to look at.
HANDLE GathererMayEnd = nullptr;
HANDLE GathererStopEvent = nullptr;
// A handle of the stand-in's own thread, for a test to wait on.
HANDLE GathererSelf = nullptr;
HANDLE GathererRunning = CreateEventA(nullptr, TRUE, FALSE, nullptr);
DWORD WINAPI GathererThread(LPVOID stop) {
  GathererStopEvent = (HANDLE)stop;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &GathererSelf,
                  SYNCHRONIZE, FALSE, 0);
  SetEvent(GathererRunning);
  if (GathererMayEnd != nullptr) WaitForSingleObject(GathererMayEnd, INFINITE);
  return 0;
}

// Whether the gatherer's stop event is open (and so whether it is set can
// be asked).
bool StopEventOpen() {
  DWORD flags = 0;
  return GathererStopEvent != nullptr && GetHandleInformation(GathererStopEvent, &flags);
}

// ---- The service manager's side: every report, as it is made

namespace {

CRITICAL_SECTION ReportLock;
std::vector<std::string> Reports;
// Once a report with this checkpoint is made, GathererMayEnd is set, and
// the report returns once the gatherer thread has ended: the host's next
// wait for it then sees it ended, however slowly a loaded machine ends a
// thread.
DWORD EndGathererAtCheckPoint = 0xFFFFFFFFu;

BOOL WINAPI RecordStatus(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS status) {
  EnterCriticalSection(&ReportLock);
  Reports.push_back(std::to_string(status->dwCurrentState) + "/" +
                    std::to_string(status->dwCheckPoint) + "/" +
                    std::to_string(status->dwWaitHint));
  LeaveCriticalSection(&ReportLock);
  if (status->dwCheckPoint == EndGathererAtCheckPoint) {
    SetEvent(GathererMayEnd);
    if (GathererSelf != nullptr) WaitForSingleObject(GathererSelf, TEST_SETTLE_MS);
  }
  return TRUE;
}

struct ReportLockInit {
  ReportLockInit() { InitializeCriticalSection(&ReportLock); }
} reportLockInit;

}  // namespace

// The host reports through the import of SetServiceStatus; in this
// program the import is this recorder (RecordersEnvironment).

// ---- The server's calls, as they are made

namespace {

volatile DWORD ServerThreadId = 0;
// The sizes of the server thread's writes, in order.
std::vector<DWORD> ServerWrites;
std::vector<std::string> DebuggerLines;
// Mailslot reads begun by the server; the next InjectedReadFailures of
// them fail at once with InjectedReadCode, at the ticks recorded.
volatile LONG MailslotReads = 0;
volatile LONG InjectedReadFailures = 0;
DWORD InjectedReadCode = ERROR_NOT_ENOUGH_MEMORY;
std::vector<DWORD> InjectedFailureTicks;

int OnServerThread(void) { return GetCurrentThreadId() == ServerThreadId; }

template <typename Call>
Call Kernel32(const char *name) {
  return (Call)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}

typedef BOOL(WINAPI *WriteFileCall)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI RecordWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                            LPOVERLAPPED overlapped) {
  static WriteFileCall real = Kernel32<WriteFileCall>("WriteFile");
  if (OnServerThread()) {
    EnterCriticalSection(&ReportLock);
    ServerWrites.push_back(count);
    LeaveCriticalSection(&ReportLock);
  }
  return real(file, bytes, count, written, overlapped);
}

typedef BOOL(WINAPI *ReadFileCall)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI RecordReadFile(HANDLE file, LPVOID bytes, DWORD count, LPDWORD got,
                           LPOVERLAPPED overlapped) {
  static ReadFileCall real = Kernel32<ReadFileCall>("ReadFile");
  if (OnServerThread() && file == Mailslot) {
    InterlockedIncrement(&MailslotReads);
    if (InterlockedCompareExchange(&InjectedReadFailures, 0, 0) > 0) {
      EnterCriticalSection(&ReportLock);
      InjectedFailureTicks.push_back(GetTickCount());
      LeaveCriticalSection(&ReportLock);
      InterlockedDecrement(&InjectedReadFailures);
      SetLastError(InjectedReadCode);
      return FALSE;
    }
  }
  return real(file, bytes, count, got, overlapped);
}

// The server in this process takes itself for another process, so that
// the test's pipes stand for a client's; requests naming this id name the
// server's own process.
const DWORD kServerOwnProcessId = 0xFFFFFFF4u;
typedef DWORD(WINAPI *ProcessIdCall)(void);
DWORD WINAPI ServerSeesAnotherProcess(void) {
  static ProcessIdCall real = Kernel32<ProcessIdCall>("GetCurrentProcessId");
  return OnServerThread() ? kServerOwnProcessId : real();
}

// Windows' rule for DuplicateHandle with an access mask, which Wine does
// not keep: a file handle's duplicate cannot gain access that the source
// lacks (the function's page). Wine also grants a pipe handle opened with
// GENERIC_WRITE FILE_READ_ATTRIBUTES, which Windows' FILE_GENERIC_WRITE
// does not hold ("File Access Rights Constants"). So the pipe ends this
// program and the library open by name are noted with the access Windows
// would grant them; other handles (CreatePipe's ends, whose write end
// Windows gives GENERIC_WRITE and FILE_READ_ATTRIBUTES) keep what Wine
// granted. While WindowsDuplicateRule is set, a duplicate made by the
// server thread asking for more fails with ERROR_ACCESS_DENIED.
volatile LONG WindowsDuplicateRule = 0;
struct OpenedPipe {
  HANDLE handle;
  DWORD access;
};
OpenedPipe OpenedPipes[64];
size_t OpenedPipeCount = 0;

DWORD WindowsFileAccess(DWORD access) {
  DWORD mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_READ) mapped |= FILE_GENERIC_READ;
  if (access & GENERIC_WRITE) mapped |= FILE_GENERIC_WRITE;
  if (access & GENERIC_EXECUTE) mapped |= FILE_GENERIC_EXECUTE;
  if (access & GENERIC_ALL) mapped |= FILE_ALL_ACCESS;
  return mapped;
}

typedef HANDLE(WINAPI *OpenCall)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                 HANDLE);
HANDLE WINAPI OpenNotingPipes(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
  OpenCall real = Kernel32<OpenCall>("CreateFileA");
  HANDLE opened = real(name, access, share, security, disposition, flags, model);
  if (opened != INVALID_HANDLE_VALUE && strncmp(name, "\\\\.\\pipe\\", 9) == 0) {
    EnterCriticalSection(&ReportLock);
    size_t slot = 0;
    while (slot < OpenedPipeCount && OpenedPipes[slot].handle != opened) slot++;
    if (slot < sizeof OpenedPipes / sizeof *OpenedPipes) {
      OpenedPipes[slot] = {opened, WindowsFileAccess(access)};
      if (slot == OpenedPipeCount) OpenedPipeCount++;
    }
    LeaveCriticalSection(&ReportLock);
  }
  return opened;
}

// The access Windows would have granted handle of this process, or 0 when
// it was not opened by name here.
DWORD NotedAccess(HANDLE handle) {
  DWORD access = 0;
  EnterCriticalSection(&ReportLock);
  for (size_t i = 0; i < OpenedPipeCount; i++) {
    if (OpenedPipes[i].handle == handle) access = OpenedPipes[i].access;
  }
  LeaveCriticalSection(&ReportLock);
  return access;
}

struct ObjectBasicInformation {
  ULONG Attributes;
  ACCESS_MASK GrantedAccess;
  ULONG Counts[12];
};
typedef LONG(NTAPI *ObjectQueryCall)(HANDLE, ULONG, PVOID, ULONG, PULONG);
typedef BOOL(WINAPI *DuplicateCall)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
BOOL WINAPI DuplicateAsWindows(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                               LPHANDLE target, DWORD access, BOOL inherit, DWORD options) {
  // Looked up at each call: a guarded static would deadlock, for the
  // thread library's guard itself duplicates a handle.
  DuplicateCall real = Kernel32<DuplicateCall>("DuplicateHandle");
  if (OnServerThread() && InterlockedCompareExchange(&WindowsDuplicateRule, 0, 0) &&
      !(options & DUPLICATE_SAME_ACCESS)) {
    // The requests of this program name its own handles.
    DWORD granted = NotedAccess(source);
    if (granted == 0) {
      HANDLE same = nullptr;
      if (!real(sourceProcess, source, GetCurrentProcess(), &same, 0, FALSE,
                DUPLICATE_SAME_ACCESS)) {
        return FALSE;
      }
      ObjectQueryCall query = (ObjectQueryCall)(void *)GetProcAddress(
          GetModuleHandleA("ntdll.dll"), "NtQueryObject");
      ObjectBasicInformation info = {};
      if (query(same, 0, &info, sizeof info, nullptr) >= 0) granted = info.GrantedAccess;
      CloseHandle(same);
    }
    if ((access & ~granted) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  return real(sourceProcess, source, targetProcess, target, access, inherit, options);
}

// The service's lines only: Google Test writes its failures here as well.
void WINAPI RecordDebugString(LPCSTR text) {
  std::string line(text);
  if (line.compare(0, 8, "[HAVLO] ") != 0) return;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  EnterCriticalSection(&ReportLock);
  DebuggerLines.push_back(line);
  LeaveCriticalSection(&ReportLock);
}

template <typename T>
std::vector<T> Recorded(std::vector<T> *recorded, bool clear = false) {
  EnterCriticalSection(&ReportLock);
  std::vector<T> copy = *recorded;
  if (clear) recorded->clear();
  LeaveCriticalSection(&ReportLock);
  return copy;
}

}  // namespace

namespace {

// The recorders stand in for the platform's functions in this program's
// imports before the first case runs.
class RecordersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    struct {
      const char *dll, *function;
      void *recorder;
    } imports[] = {{"advapi32.dll", "SetServiceStatus", (void *)RecordStatus},
                   {"kernel32.dll", "WriteFile", (void *)RecordWriteFile},
                   {"kernel32.dll", "ReadFile", (void *)RecordReadFile},
                   {"kernel32.dll", "OutputDebugStringA", (void *)RecordDebugString},
                   {"kernel32.dll", "GetCurrentProcessId", (void *)ServerSeesAnotherProcess},
                   {"kernel32.dll", "DuplicateHandle", (void *)DuplicateAsWindows},
                   {"kernel32.dll", "CreateFileA", (void *)OpenNotingPipes}};
    for (const auto &import : imports) {
      ASSERT_NE(nullptr, ReplaceImport(import.dll, import.function, import.recorder))
          << import.function << " is not imported";
    }
  }
};

::testing::Environment *const recordersEnvironment =
    ::testing::AddGlobalTestEnvironment(new RecordersEnvironment);

}  // namespace

// ---- The server on a thread of its own, and its clients' pipes

namespace {

DWORD WINAPI ServerLoopThread(LPVOID) {
  ServerThreadId = GetCurrentThreadId();
  return ServerLoop(Mailslot, Stop);
}

// The name of the mailslot that ServerStart made.
std::string MailslotName;

// A stop event and the mailslot, and the server loop on a thread of its
// own. The mailslot is made as the service makes its own (messages of a
// request's size, reads that end after the server's time-out) but under a
// name of this process's own, which the requests of the fixture go to: the
// cases neither stop the real service nor take its name, and run beside
// the service tests and beside each other. A case whose clients are the
// library or another program, which know only the service's mailslot,
// asks for that name (serviceName): the real service is stopped for it,
// and such a case holds the service's lock.
HANDLE ServerStart(bool serviceName = false) {
  // Each case counts and records its own server's calls.
  InterlockedExchange(&MailslotReads, 0);
  Recorded(&InjectedFailureTicks, true);
  Recorded(&DebuggerLines, true);
  Recorded(&ServerWrites, true);
  Stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (serviceName) {
    SERVICE_STATUS_PROCESS status;
    if (!ServiceStopped(TEST_SETTLE_MS, &status)) return nullptr;
    MailslotName = MAILSLOT_NAME;
    Mailslot = MailslotCreate();
  } else {
    MailslotName = std::string(MAILSLOT_PREFIX) + "havlo-host-test-" +
                   std::to_string(GetCurrentProcessId());
    Mailslot = CreateMailslotA(MailslotName.c_str(), RANDOM_REQUEST_BYTES, SERVER_READ_TIMEOUT_MS,
                               nullptr);
  }
  RequestMailslotSet(MailslotName);
  if (Stop == nullptr || Mailslot == INVALID_HANDLE_VALUE) return nullptr;
  return CreateThread(nullptr, 0, ServerLoopThread, nullptr, 0, nullptr);
}

// Sets the stop and expects the loop to end within the bound, having
// served to the end.
void ServerEnd(HANDLE server) {
  SetEvent(Stop);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server, TEST_SETTLE_MS));
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeThread(server, &code));
  EXPECT_EQ(0u, code);
  CloseHandle(server);
  CloseHandle(Mailslot);
  Mailslot = INVALID_HANDLE_VALUE;
  CloseHandle(Stop);
  Stop = nullptr;
}

// How the test makes the pipe whose write end a request names.
enum PipeKind {
  kAnonymous,         // CreatePipe: a synchronous write end
  kNamedClientWrites, // the client end writes, opened without FILE_FLAG_OVERLAPPED
  kNamedClientWritesOverlapped,  // the same, opened with it
  kNamedServerWritesOverlapped,  // the server end writes, created with it
};

const char *PipeKindName(PipeKind kind) {
  switch (kind) {
    case kAnonymous: return "anonymous pipe";
    case kNamedClientWrites: return "named pipe, client end writes";
    case kNamedClientWritesOverlapped: return "named pipe, overlapped client end writes";
    case kNamedServerWritesOverlapped: return "named pipe, overlapped server end writes";
  }
  return "";
}

// A pipe of that kind whose buffer in the written direction is size bytes;
// its read end is synchronous.
TestPipe KindPipeOpen(PipeKind kind, DWORD size) {
  static LONG serial = 0;
  if (kind == kAnonymous) return PipeOpen(size);
  char name[64];
  snprintf(name, sizeof name, "\\\\.\\pipe\\havlo-host-test-%lu-%ld",
           (unsigned long)GetCurrentProcessId(), (long)InterlockedIncrement(&serial));
  TestPipe pipe = {nullptr, nullptr};
  if (kind == kNamedServerWritesOverlapped) {
    pipe.writeEnd = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, size, 0, 0, nullptr);
    pipe.readEnd = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  } else {
    pipe.readEnd = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                    size, 0, nullptr);
    DWORD flags = kind == kNamedClientWritesOverlapped ? FILE_FLAG_OVERLAPPED : 0;
    pipe.writeEnd = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (pipe.readEnd == INVALID_HANDLE_VALUE) pipe.readEnd = nullptr;
  if (pipe.writeEnd == INVALID_HANDLE_VALUE) pipe.writeEnd = nullptr;
  return pipe;
}

// A reader that takes up to chunk bytes whenever there are any, then
// pauses periodMs, until it has want bytes or none came for kGiveUpMs.
struct PacedReader {
  HANDLE readEnd;
  DWORD chunk;
  DWORD periodMs;
  volatile DWORD want;
  DWORD got;
  int allFortyTwo;
};
const DWORD kGiveUpMs = 10000;

DWORD WINAPI PacedReaderThread(LPVOID parameter) {
  PacedReader *reader = (PacedReader *)parameter;
  std::vector<unsigned char> bytes(reader->chunk);
  reader->allFortyTwo = 1;
  while (reader->got < reader->want) {
    DWORD available = 0;
    if (!WaitUntil([&] { return (available = PipeAvailable(reader->readEnd)) > 0; }, kGiveUpMs, 5)) {
      return 1;
    }
    DWORD wanted = std::min(std::min(reader->chunk, available), reader->want - reader->got);
    DWORD got = 0;
    if (!ReadFile(reader->readEnd, bytes.data(), wanted, &got, nullptr)) return 1;
    for (DWORD i = 0; i < got; i++) reader->allFortyTwo &= bytes[i] == 0x42;
    reader->got += got;
    Sleep(reader->periodMs);
  }
  return 0;
}

// Starts the host as ServiceMain does, with the stand-in gatherer, after
// the real service has stopped (the host makes the service's mailslot).
void HostStart(bool gathererMayEnd) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  GathererMayEnd = CreateEventA(nullptr, TRUE, gathererMayEnd, nullptr);
  GathererStopEvent = nullptr;
  ResetEvent(GathererRunning);
  ReportStatus(SERVICE_START_PENDING, 0, SERVICE_START_HINT_MS);
  ASSERT_EQ(0u, ServiceStart());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(GathererRunning, TEST_SETTLE_MS));
}

// What a case's host run leaves: the gatherer let go and waited for.
void HostForget() {
  SetEvent(GathererMayEnd);
  if (GathererSelf != nullptr) {
    WaitForSingleObject(GathererSelf, TEST_SETTLE_MS);
    CloseHandle(GathererSelf);
    GathererSelf = nullptr;
  }
  CloseHandle(GathererMayEnd);
  GathererMayEnd = nullptr;
}

TEST(ServiceHost, TheStopWakesTheReadersWithTheStatusLockReleased) {
  ASSERT_NO_FATAL_FAILURE(HostStart(true));
  ReportStatus(SERVICE_RUNNING, 0, 0);
  Reports.clear();
  InterlockedExchange(&GeneratorStops, 0);
  InterlockedExchange(&StopsWithStatusLockHeld, 0);
  ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  // The stop's report, and the interrogation's from within the readers'
  // wake-up, unchanged.
  EXPECT_EQ((std::vector<std::string>{"3/0/1000", "3/0/1000"}), Recorded(&Reports));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(GathererStopEvent, 0));
  EXPECT_EQ(1, GeneratorStops);
  EXPECT_EQ(0, StopsWithStatusLockHeld) << "the readers were woken under the status lock";
  ServiceStop(0);
  HostForget();
}

TEST(ServiceHost, AStopBeforeTheStartUpHasMadeTheStopEventIsKept) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  ReportStatus(SERVICE_START_PENDING, 0, SERVICE_START_HINT_MS);
  Reports.clear();
  ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  EXPECT_EQ((std::vector<std::string>{"3/0/1000", "3/0/1000"}), Recorded(&Reports));
  GathererMayEnd = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  GathererStopEvent = nullptr;
  ResetEvent(GathererRunning);
  ASSERT_EQ(0u, ServiceStart());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(GathererRunning, TEST_SETTLE_MS));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(GathererStopEvent, 0)) << "the stop was forgotten";
  ServiceStop(0);
  HostForget();
}

TEST(ServiceHost, DroppedRequestsLeaveTheReservoirUntouched) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);

  char diskPath[MAX_PATH];
  GetTempPathA(sizeof diskPath, diskPath);
  strcat(diskPath, "havlo-host-request.bin");
  HANDLE disk = CreateFileA(diskPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, disk);
  TestPipe pipe = PipeOpen(0);
  uint32_t self = GetCurrentProcessId();
  uint32_t writeEnd = (uint32_t)(UINT_PTR)pipe.writeEnd;
  unsigned char shortMessage[RANDOM_REQUEST_BYTES];
  RandomRequest valid = {RANDOM_REQUEST_SEND_BYTES, 8, self, writeEnd};
  RandomRequestEncode(&valid, shortMessage);
  ASSERT_TRUE(SendMessageBytes(shortMessage, 12));
  ASSERT_TRUE(SendRequest(2, 8, self, writeEnd));
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 0, self, writeEnd));
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, -5, self, writeEnd));
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, TEST_NO_SUCH_PROCESS, writeEnd));
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, self, 0x00FFFFFCu));
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, self, (uint32_t)(UINT_PTR)disk));
  // Served in order: once its bytes are in, every request before it is over.
  ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, 8, self, writeEnd));
  unsigned char bytes[8];
  ASSERT_TRUE(ReadExactly(pipe.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS));
  EXPECT_EQ(1, ReservoirReads) << "a dropped request took from the reservoir";
  EXPECT_EQ(0u, PipeAvailable(pipe.readEnd));
  EXPECT_EQ(0u, GetFileSize(disk, nullptr));

  ServerEnd(server);
  CloseHandle(disk);
  PipeClose(&pipe);
}

TEST(ServiceHost, WritesOnlyIntoTheClientEndOfAPipeThatTheRequesterReads) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  TestPipe outbound = KindPipeOpen(kNamedServerWritesOverlapped, 4096);
  ASSERT_NE(nullptr, outbound.writeEnd);
  HANDLE unconnected = CreateNamedPipeA("\\\\.\\pipe\\havlo-host-test-unconnected",
                                        PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 0, 0,
                                        nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, unconnected);
  TestPipe anonymous = PipeOpen(0);
  HANDLE mailslotWriter =
      CreateFileA(MailslotName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, mailslotWriter);
  SocketPair sockets = SocketPairOpen();
  ASSERT_NE((UINT_PTR)INVALID_SOCKET, sockets.peer);
  char diskPath[MAX_PATH];
  GetTempPathA(sizeof diskPath, diskPath);
  strcat(diskPath, "havlo-host-refused.bin");
  HANDLE disk = CreateFileA(diskPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, disk);

  const char *notAClientEnd = "[HAVLO] PipeOwner error = 230";
  const char *notTheReader = "[HAVLO] PipeOwner error = 5";
  DWORD self = GetCurrentProcessId();
  struct Case {
    const char *name;
    HANDLE handle;
    DWORD processId;
    int32_t count;
    const char *line;
  } cases[] = {
      {"a named pipe's server end that writes to a reader", outbound.writeEnd, self, 64,
       notAClientEnd},
      {"a server end that never had a client", unconnected, self, 64, notAClientEnd},
      {"the read end of CreatePipe", anonymous.readEnd, self, 64, notAClientEnd},
      {"a write handle to the server's own mailslot", mailslotWriter, self, 2000000,
       notAClientEnd},
      {"a connected socket", (HANDLE)sockets.named, self, 64, notAClientEnd},
      {"a file", disk, self, 64, notAClientEnd},
      {"a pipe the requester reads, named for the server's own process", anonymous.writeEnd,
       kServerOwnProcessId, 64, notTheReader},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recorded(&DebuggerLines, true);
    LONG readsBefore = ReservoirReads;
    ASSERT_TRUE(SendRequest(RANDOM_REQUEST_SEND_BYTES, c.count, c.processId,
                            (uint32_t)(UINT_PTR)c.handle));
    // Served in order: once its bytes are in, the request before is over.
    TestPipe next = PipeOpen(0);
    ASSERT_TRUE(RequestInto(next, 8));
    unsigned char bytes[8];
    EXPECT_TRUE(ReadExactly(next.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS))
        << "the server no longer answers";
    PipeClose(&next);
    EXPECT_EQ(std::vector<std::string>{c.line}, Recorded(&DebuggerLines));
    EXPECT_EQ(1, ReservoirReads - readsBefore) << "the refused request took from the reservoir";
    EXPECT_EQ(0u, PipeAvailable(outbound.readEnd));
    EXPECT_EQ(0u, PipeAvailable(anonymous.readEnd));
    EXPECT_EQ(0u, SocketPairArrived(sockets));
    EXPECT_EQ(0u, GetFileSize(disk, nullptr));
    DWORD messages = 0;
    ASSERT_TRUE(GetMailslotInfo(Mailslot, nullptr, nullptr, &messages, nullptr));
    EXPECT_EQ(0u, messages) << "the server wrote into its own mailslot";
  }
  // The server still stops in time.
  ServerEnd(server);
  CloseHandle(disk);
  SocketPairClose(&sockets);
  CloseHandle(mailslotWriter);
  PipeClose(&anonymous);
  CloseHandle(unconnected);
  PipeClose(&outbound);
}

// Under Windows' duplicate rule: the library's reply pipe and a CreatePipe
// write end are answered; a write end opened with GENERIC_WRITE alone has
// no FILE_READ_ATTRIBUTES to give, and its request is dropped.
TEST(ServiceHost, TheLibraryAndCreatePipeClientsAreAnsweredUnderWindowsDuplicateRule) {
  HANDLE server = ServerStart(true);
  ASSERT_NE(nullptr, server);
  HMODULE library = GetModuleHandleA("havlo.dll");
  ASSERT_NE(nullptr, library);
  void *libraryOpen = ReplaceImportIn(library, "kernel32.dll", "CreateFileA", (void *)OpenNotingPipes);
  ASSERT_NE(nullptr, libraryOpen);
  InterlockedExchange(&WindowsDuplicateRule, 1);
  Recorded(&DebuggerLines, true);
  unsigned char bytes[32];
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(bytes, sizeof bytes, TEST_SETTLE_MS));
  TestPipe anonymous = PipeOpen(0);
  ASSERT_TRUE(RequestInto(anonymous, 8));
  EXPECT_TRUE(ReadExactly(anonymous.readEnd, bytes, 8, TEST_SETTLE_MS));
  EXPECT_EQ(std::vector<std::string>(), Recorded(&DebuggerLines, true));

  TestPipe writeOnly = KindPipeOpen(kNamedClientWrites, 4096);
  ASSERT_NE(nullptr, writeOnly.writeEnd);
  ASSERT_TRUE(RequestInto(writeOnly, 8));
  ASSERT_TRUE(RequestInto(anonymous, 8));
  EXPECT_TRUE(ReadExactly(anonymous.readEnd, bytes, 8, TEST_SETTLE_MS));
  EXPECT_EQ(std::vector<std::string>{"[HAVLO] DuplicateHandle error = 5"},
            Recorded(&DebuggerLines));
  EXPECT_EQ(0u, PipeAvailable(writeOnly.readEnd));
  InterlockedExchange(&WindowsDuplicateRule, 0);
  RestoreImportIn(library, "kernel32.dll", (void *)OpenNotingPipes, libraryOpen);
  PipeClose(&writeOnly);
  PipeClose(&anonymous);
  ServerEnd(server);
}

// ---- Turns: a request ahead holds a call for no more than one turn

// The honest rate under Wine on a loaded machine is some bytes a second:
// the stand-in makes one block a second.
const DWORD kHonestBytesPerSecond = 8;

// How long a call of count bytes may take with requests ahead of it that
// are served in turns: its own bytes and one turn of each request ahead
// at the honest rate, and the settle bound besides.
DWORD TurnsBoundMs(DWORD count, DWORD requestsAhead) {
  return (count + requestsAhead * SERVER_TURN_BYTES) * 1000 / kHonestBytesPerSecond +
         TEST_SETTLE_MS;
}

// Another program's library call for a megabyte, and a 32-byte call made
// after it: answered in its own time plus a turn of the megabyte's request,
// long before the megabyte is in.
TEST(ServiceHost, ASmallCallIsAnsweredWhileAnotherProgramsMegabyteIsServed) {
  HANDLE server = ServerStart(true);
  ASSERT_NE(nullptr, server);
  OutputSet(kPaced, kHonestBytesPerSecond);
  BackgroundProgram large;
  ASSERT_TRUE(ProgramStart(BuiltProgram(REQUEST_CLIENT_EXE), "large 1000000", &large));
  std::string line;
  ASSERT_TRUE(ProgramLine(&large, &line, TEST_SETTLE_MS));
  ASSERT_EQ("sent", line);
  unsigned char bytes[32];
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(bytes, sizeof bytes, TurnsBoundMs(sizeof bytes, 1)));
  EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(large.process, 0))
      << "the small call was answered only after the megabyte";
  ProgramEnd(&large, 0);
  OutputSet(kUnlimited);
  ServerEnd(server);
}

// A raw request for a megabyte whose reader takes a byte every 100 ms,
// and a 32-byte request after it.
TEST(ServiceHost, ASmallRequestIsAnsweredWhileARawMegabyteIsReadSlowly) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  OutputSet(kPaced, kHonestBytesPerSecond);
  TestPipe large = PipeOpen(64);
  PacedReader reader = {large.readEnd, 1, 100, 1u << 20, 0, 0};
  HANDLE thread = CreateThread(nullptr, 0, PacedReaderThread, &reader, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  ASSERT_TRUE(RequestInto(large, 1 << 20));
  TestPipe small = PipeOpen(0);
  ASSERT_TRUE(RequestInto(small, 32));
  unsigned char bytes[32];
  EXPECT_TRUE(ReadExactly(small.readEnd, bytes, sizeof bytes, TurnsBoundMs(sizeof bytes, 1)))
      << "the megabyte holds the small request";
  EXPECT_GT(reader.got, 0u) << "the megabyte had no byte meanwhile";
  reader.want = 0;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, TEST_SETTLE_MS));
  CloseHandle(thread);
  PipeClose(&large);
  PipeClose(&small);
  OutputSet(kUnlimited);
  ServerEnd(server);
}

// Two requests at once from a stream of output: each gets its count, in
// the stream's order, and together exactly the bytes handed out.
TEST(ServiceHost, RequestsServedInTurnsShareTheOutputWithoutRepeatingAByte) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  const DWORD kCount = 1000;
  InterlockedExchange(&StreamBytes, 1);
  uint32_t position = (uint32_t)InterlockedCompareExchange(&StreamPosition, 0, 0);
  TestPipe first = PipeOpen(4096), second = PipeOpen(4096);
  ASSERT_TRUE(RequestInto(first, (int32_t)kCount));
  ASSERT_TRUE(RequestInto(second, (int32_t)kCount));
  std::vector<unsigned char> a(kCount), b(kCount);
  ASSERT_TRUE(ReadExactly(first.readEnd, a.data(), kCount, TEST_SETTLE_MS));
  ASSERT_TRUE(ReadExactly(second.readEnd, b.data(), kCount, TEST_SETTLE_MS));
  InterlockedExchange(&StreamBytes, 0);
  ASSERT_EQ(position + 2 * kCount, (uint32_t)StreamPosition) << "bytes handed out but not sent";
  // Whether the stream's first i + j bytes interleave a's first i and b's
  // first j, each in its order.
  std::vector<std::vector<char>> can(kCount + 1, std::vector<char>(kCount + 1, 0));
  for (DWORD i = 0; i <= kCount; i++) {
    for (DWORD j = 0; j <= kCount; j++) {
      unsigned char next = StreamByte(position + i + j - 1);
      can[i][j] = (i == 0 && j == 0) || (i > 0 && can[i - 1][j] && a[i - 1] == next) ||
                  (j > 0 && can[i][j - 1] && b[j - 1] == next);
    }
  }
  EXPECT_TRUE(can[kCount][kCount]) << "not the stream's bytes, each once, in order";
  // In turns: the second request had bytes before the first had all.
  std::vector<unsigned char> whole(2 * kCount);
  for (DWORD i = 0; i < 2 * kCount; i++) whole[i] = StreamByte(position + i);
  EXPECT_NE(std::vector<unsigned char>(whole.begin(), whole.begin() + kCount), a)
      << "the first request was served whole before the second";
  PipeClose(&second);
  PipeClose(&first);
  ServerEnd(server);
}

// Counts that no buffer of their size could be had for in this process:
// served in turns, the process's memory unchanged.
TEST(ServiceHost, AHugeCountIsServedWithoutMemoryForIt) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  for (int32_t count : {0x40000000, 0x60000000, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    Recorded(&DebuggerLines, true);
    MEMORYSTATUSEX before = {};
    before.dwLength = sizeof before;
    ASSERT_TRUE(GlobalMemoryStatusEx(&before));
    TestPipe pipe = PipeOpen(4096);
    ASSERT_TRUE(RequestInto(pipe, count));
    unsigned char bytes[4096];
    EXPECT_TRUE(ReadExactly(pipe.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS));
    MEMORYSTATUSEX during = {};
    during.dwLength = sizeof during;
    ASSERT_TRUE(GlobalMemoryStatusEx(&during));
    EXPECT_LT(before.ullAvailVirtual - during.ullAvailVirtual, 64ull << 20)
        << "the request's count was allocated";
    // The reader goes: the request is dropped, and the next answered.
    PipeClose(&pipe);
    TestPipe next = PipeOpen(0);
    ASSERT_TRUE(RequestInto(next, 8));
    EXPECT_TRUE(ReadExactly(next.readEnd, bytes, 8, TEST_SETTLE_MS));
    PipeClose(&next);
    EXPECT_EQ(1u, Recorded(&DebuggerLines).size()) << "dropped without its line";
  }
  ServerEnd(server);
}

// ---- Writes to clients: every kind of handle, every buffer, every pace

TEST(ServiceHost, AReaderThatKeepsReadingGetsEveryByteWhateverItsBufferAndHandle) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  // Each reader is slower than the stall limit per buffer (but for the
  // 1-byte one, whose every byte would then be a stall): a piece as large
  // as the buffer would be cut off.
  struct Case {
    PipeKind kind;
    DWORD buffer, chunk, periodMs, count;
  } cases[] = {
      {kAnonymous, 1, 1, 1200, 5},
      {kAnonymous, 256, 100, 1000, 600},
      {kAnonymous, 4096, 1500, 1000, 8192},
      {kNamedClientWrites, 256, 100, 1000, 600},
      {kNamedClientWritesOverlapped, 256, 100, 1000, 600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(PipeKindName(c.kind)) + ", buffer " + std::to_string(c.buffer));
    Recorded(&DebuggerLines, true);
    TestPipe pipe = KindPipeOpen(c.kind, c.buffer);
    ASSERT_NE(nullptr, pipe.readEnd);
    ASSERT_NE(nullptr, pipe.writeEnd);
    PacedReader reader = {pipe.readEnd, c.chunk, c.periodMs, c.count, 0, 0};
    HANDLE thread = CreateThread(nullptr, 0, PacedReaderThread, &reader, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_TRUE(RequestInto(pipe, (int32_t)c.count));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, TEST_BYTES_BOUND_MS(c.count)));
    CloseHandle(thread);
    EXPECT_EQ(c.count, reader.got);
    EXPECT_TRUE(reader.allFortyTwo);
    EXPECT_EQ(std::vector<std::string>(), Recorded(&DebuggerLines));
    PipeClose(&pipe);
  }
  ServerEnd(server);
}

TEST(ServiceHost, AnswersExactlyTheRequestedCountInTheReservoirsOrder) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  // Counts that are no whole number of turns.
  InterlockedExchange(&StreamBytes, 1);
  uint32_t position = (uint32_t)InterlockedCompareExchange(&StreamPosition, 0, 0);
  for (int32_t count : {1, 8, 32, 247, 1000, 4096}) {
    SCOPED_TRACE(count);
    TestPipe pipe = PipeOpen(0);
    std::vector<unsigned char> bytes(count);
    ASSERT_TRUE(RequestInto(pipe, count));
    ASSERT_TRUE(ReadExactly(pipe.readEnd, bytes.data(), count, TEST_BYTES_BOUND_MS(count)));
    // Requests are served in order: once the next one is answered, this
    // one is finished, and not one byte more arrived.
    TestPipe next = PipeOpen(0);
    unsigned char following = 0;
    ASSERT_TRUE(RequestInto(next, 1));
    ASSERT_TRUE(ReadExactly(next.readEnd, &following, 1, TEST_SETTLE_MS));
    EXPECT_EQ(0u, PipeAvailable(pipe.readEnd));
    std::vector<unsigned char> expected(count);
    for (int32_t i = 0; i < count; i++) expected[i] = StreamByte(position + (uint32_t)i);
    EXPECT_EQ(expected, bytes) << "not the reservoir's next bytes, in order";
    EXPECT_EQ(StreamByte(position + (uint32_t)count), following);
    position += (uint32_t)count + 1;
    PipeClose(&next);
    PipeClose(&pipe);
  }
  InterlockedExchange(&StreamBytes, 0);
  ServerEnd(server);
}

TEST(ServiceHost, AnAbandonedWriteIsOverBeforeTheServerGoesOn) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  // Nobody reads: the buffer's worth goes in at once, the rest waits; or
  // the client has filled its pipe itself, and the first piece waits.
  struct Case {
    PipeKind kind;
    int filledFirst;
  } cases[] = {{kAnonymous, 0}, {kNamedClientWrites, 0}, {kNamedClientWritesOverlapped, 0},
               {kAnonymous, 1}, {kNamedClientWrites, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(PipeKindName(c.kind)) + (c.filledFirst ? ", filled first" : ""));
    Recorded(&DebuggerLines, true);
    TestPipe idle = KindPipeOpen(c.kind, 256);
    ASSERT_NE(nullptr, idle.readEnd);
    ASSERT_NE(nullptr, idle.writeEnd);
    if (c.filledFirst) {
      unsigned char own[256] = {};
      DWORD written = 0;
      ASSERT_TRUE(WriteFile(idle.writeEnd, own, sizeof own, &written, nullptr));
    }
    ASSERT_TRUE(RequestInto(idle, 1024));
    // The next request is answered meanwhile, or once the write that holds
    // the turn has been abandoned; that write is over by its line.
    TestPipe next = PipeOpen(0);
    ASSERT_TRUE(RequestInto(next, 8));
    unsigned char bytes[256];
    ASSERT_TRUE(ReadExactly(next.readEnd, bytes, 8, TEST_SETTLE_MS));
    std::vector<std::string> abandoned = {"[HAVLO] WriteFile error = 995"};
    EXPECT_TRUE(WaitUntil([] { return !Recorded(&DebuggerLines).empty(); }));
    EXPECT_EQ(abandoned, Recorded(&DebuggerLines));
    // What a write still queued would add shows up as more bytes.
    EXPECT_EQ(256u, PipeAvailable(idle.readEnd));
    ASSERT_TRUE(ReadExactly(idle.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS));
    EXPECT_EQ(0u, PipeAvailable(idle.readEnd));
    PipeClose(&next);
    PipeClose(&idle);
  }
  ServerEnd(server);
}

// The writes go through an event with its low bit set: a client whose
// pipe end is bound to a completion port gets no packet from the service's
// writes, whose OVERLAPPED lies in the service's memory.
TEST(ServiceHost, AClientsCompletionPortGetsNoPacketFromTheServersWrites) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  TestPipe pipe = KindPipeOpen(kNamedClientWritesOverlapped, 4096);
  ASSERT_NE(nullptr, pipe.writeEnd);
  HANDLE port = CreateIoCompletionPort(pipe.writeEnd, nullptr, 7, 0);
  ASSERT_NE(nullptr, port);
  ASSERT_TRUE(RequestInto(pipe, 32));
  unsigned char bytes[32];
  ASSERT_TRUE(ReadExactly(pipe.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS));
  // The write completed before its bytes could be read.
  DWORD count = 0;
  ULONG_PTR key = 0;
  OVERLAPPED *overlapped = nullptr;
  EXPECT_FALSE(GetQueuedCompletionStatus(port, &count, &key, &overlapped, 0));
  EXPECT_EQ(nullptr, overlapped) << "a packet of the server's write came to the client's port";
  CloseHandle(port);
  PipeClose(&pipe);
  ServerEnd(server);
}

// A client end in nonblocking mode whose buffer is full takes nothing at
// each write without ever blocking: the stall rule ends the request.
TEST(ServiceHost, AWriteThatKeepsTakingNothingEndsAtTheStallLimit) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  TestPipe full = KindPipeOpen(kNamedClientWrites, 256);
  ASSERT_NE(nullptr, full.writeEnd);
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  ASSERT_TRUE(SetNamedPipeHandleState(full.writeEnd, &mode, nullptr, nullptr));
  Recorded(&DebuggerLines, true);
  ASSERT_TRUE(RequestInto(full, 1024));
  TestPipe next = PipeOpen(0);
  ASSERT_TRUE(RequestInto(next, 8));
  unsigned char bytes[8];
  EXPECT_TRUE(ReadExactly(next.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS))
      << "the full nonblocking pipe holds the server";
  EXPECT_GE(PipeAvailable(full.readEnd), 1u);
  // Dropped with its line, once its writes have taken nothing for the limit.
  EXPECT_TRUE(WaitUntil([] { return !Recorded(&DebuggerLines).empty(); }));
  EXPECT_EQ(std::vector<std::string>{"[HAVLO] WriteFile error = 1460"}, Recorded(&DebuggerLines));
  PipeClose(&next);
  PipeClose(&full);
  ServerEnd(server);
}

TEST(ServiceHost, AnAnswerThatFitsThePipeIsOneWrite) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  // As havlocat's 32 bytes come: the library's reply pipe has 64 KiB.
  struct Case {
    PipeKind kind;
    DWORD buffer;
  } cases[] = {{kAnonymous, 4096}, {kNamedClientWrites, 65536}};
  for (const Case &c : cases) {
    SCOPED_TRACE(PipeKindName(c.kind));
    TestPipe pipe = KindPipeOpen(c.kind, c.buffer);
    ASSERT_NE(nullptr, pipe.writeEnd);
    Recorded(&ServerWrites, true);
    ASSERT_TRUE(RequestInto(pipe, 32));
    unsigned char bytes[32];
    ASSERT_TRUE(ReadExactly(pipe.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS));
    // A connected pipe has a reader: no write is needed to learn that.
    std::vector<DWORD> expected = {32};
    EXPECT_EQ(expected, Recorded(&ServerWrites));
    PipeClose(&pipe);
  }
  ServerEnd(server);
}

TEST(ServiceHost, AnAbandonedRequestTakesNothingMoreAndTheNextIsAnswered) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  // The read end closed while the request waits for output, or before the
  // request is read.
  struct Case {
    PipeKind kind;
    int closedFirst;
    const char *line;
  } cases[] = {
      {kAnonymous, 0, "[HAVLO] WriteFile error = 232"},
      {kAnonymous, 1, "[HAVLO] WriteFile error = 232"},
      {kNamedClientWrites, 1, "[HAVLO] WriteFile error = 232"},
      {kNamedClientWritesOverlapped, 1, "[HAVLO] WriteFile error = 232"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(PipeKindName(c.kind)) +
                 (c.closedFirst ? ", closed before" : ", closed while waiting"));
    Recorded(&DebuggerLines, true);
    TestPipe gone = KindPipeOpen(c.kind, 4096);
    ASSERT_NE(nullptr, gone.readEnd);
    ASSERT_NE(nullptr, gone.writeEnd);
    LONG readsBefore = ReservoirReads;
    if (c.closedFirst) {
      CloseHandle(gone.readEnd);
      gone.readEnd = nullptr;
    } else {
      OutputSet(kStarved);
    }
    ASSERT_TRUE(RequestInto(gone, 1000000));
    if (!c.closedFirst) {
      ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(StarvedReadSeen, TEST_SETTLE_MS));
      CloseHandle(gone.readEnd);
      gone.readEnd = nullptr;
      OutputSet(kUnlimited);
    }
    TestPipe next = PipeOpen(0);
    ASSERT_TRUE(RequestInto(next, 8));
    unsigned char bytes[8];
    EXPECT_TRUE(ReadExactly(next.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS))
        << "the abandoned request still holds the server";
    if (c.closedFirst) {
      EXPECT_EQ(1, ReservoirReads - readsBefore) << "it took from the reservoir";
    }
    EXPECT_TRUE(WaitUntil([] { return !Recorded(&DebuggerLines).empty(); }));
    EXPECT_EQ(std::vector<std::string>{c.line}, Recorded(&DebuggerLines));
    PipeClose(&next);
    PipeClose(&gone);
  }
  ServerEnd(server);
}

// ---- The loop: failed reads, idle reads, the stop

const DWORD kEmptyMessagesBoundMs = 5000;

TEST(ServiceHost, EmptyMessagesAreReportedOnceAndHoldNothingUp) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  unsigned char none = 0;
  for (int i = 0; i < 200; i++) ASSERT_TRUE(SendMessageBytes(&none, 0));
  DWORD sent = GetTickCount();
  TestPipe pipe = PipeOpen(0);
  ASSERT_TRUE(RequestInto(pipe, 8));
  unsigned char bytes[8];
  // Generous: a pause after each failure would take 10 s, the reads
  // themselves take some milliseconds.
  ASSERT_TRUE(ReadExactly(pipe.readEnd, bytes, sizeof bytes, kEmptyMessagesBoundMs));
  printf("200 empty messages, then 8 bytes in %lu ms\n", (unsigned long)(GetTickCount() - sent));
  // Wine fails the read of each (and drops it): one line for the run of
  // failures. Windows reads each as a message of 0 bytes, which is ignored
  // without a line.
  std::vector<std::string> expected;
  if (RunningUnderWine()) expected.push_back("[HAVLO] ReadFile error = 109");
  EXPECT_EQ(expected, Recorded(&DebuggerLines));
  PipeClose(&pipe);
  ServerEnd(server);
}

TEST(ServiceHost, ReadFailuresThatTakeNoMessageAreReportedOnceAndWaitedOn) {
  const LONG kFailures = 12;
  InjectedReadFailures = kFailures;
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  ASSERT_TRUE(WaitUntil([] { return MailslotReads > kFailures; }, TEST_SETTLE_MS));
  std::vector<DWORD> ticks = Recorded(&InjectedFailureTicks);
  ASSERT_EQ((size_t)kFailures, ticks.size());
  // The ninth and later are each followed by a pause: three lie between
  // the ninth and the twelfth (less the tick count's granularity).
  EXPECT_GE(ticks[11] - ticks[8], 3u * SERVER_READ_RETRY_MS - 30u);
  EXPECT_EQ(std::vector<std::string>{"[HAVLO] ReadFile error = 8"}, Recorded(&DebuggerLines));
  // A read that ends without a message closes the run: the next failure
  // of the same code is reported again.
  LONG reads = MailslotReads;
  ASSERT_TRUE(WaitUntil([reads] { return MailslotReads > reads + 1; }, TEST_SETTLE_MS));
  InterlockedExchange(&InjectedReadFailures, 1);
  ASSERT_TRUE(WaitUntil([] { return InjectedReadFailures == 0; }, TEST_SETTLE_MS));
  reads = MailslotReads;
  ASSERT_TRUE(WaitUntil([reads] { return MailslotReads > reads; }, TEST_SETTLE_MS));
  std::vector<std::string> twice(2, "[HAVLO] ReadFile error = 8");
  EXPECT_EQ(twice, Recorded(&DebuggerLines));
  TestPipe pipe = PipeOpen(0);
  ASSERT_TRUE(RequestInto(pipe, 8));
  unsigned char bytes[8];
  EXPECT_TRUE(ReadExactly(pipe.readEnd, bytes, sizeof bytes, TEST_SETTLE_MS));
  PipeClose(&pipe);
  ServerEnd(server);
}

TEST(ServiceHost, AnIdleServerReportsNothing) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  // Each read ends after its time-out (on Wine it fails with 121).
  ASSERT_TRUE(WaitUntil([] { return MailslotReads > 6; }, TEST_SETTLE_MS));
  EXPECT_EQ(std::vector<std::string>(), Recorded(&DebuggerLines));
  ServerEnd(server);
}

// The server holds SERVER_REQUESTS_HELD requests that wait for output;
// the next waits in the mailslot until one of them is over, and a stop
// leaves it there.
TEST(ServiceHost, RequestsPastTheHeldOnesWaitInTheMailslot) {
  HANDLE server = ServerStart();
  ASSERT_NE(nullptr, server);
  OutputSet(kStarved);
  std::vector<TestPipe> held(SERVER_REQUESTS_HELD);
  for (TestPipe &pipe : held) {
    pipe = PipeOpen(0);
    ASSERT_TRUE(RequestInto(pipe, 1000));
  }
  TestPipe queued = PipeOpen(0);
  ASSERT_TRUE(RequestInto(queued, 8));
  auto messages = [] {
    DWORD count = 0;
    return GetMailslotInfo(Mailslot, nullptr, nullptr, &count, nullptr) ? count : 0xFFFFFFFFu;
  };
  ASSERT_TRUE(WaitUntil([&] { return messages() == 1; }));
  // Rounds of turns that wait for output, with every held request in them.
  LONG waits = WaitingReads;
  ASSERT_TRUE(WaitUntil([waits] { return WaitingReads > waits + 2; }));
  EXPECT_EQ(1u, messages()) << "more than the bound were taken in";
  // One held request's reader goes: it is dropped, the queued one taken in.
  CloseHandle(held[0].readEnd);
  held[0].readEnd = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return messages() == 0; })) << "the queued request was not taken in";

  TestPipe late = PipeOpen(0);
  ASSERT_TRUE(RequestInto(late, 8));
  ASSERT_TRUE(WaitUntil([&] { return messages() == 1; }));
  SetEvent(Stop);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server, TEST_SETTLE_MS));
  CloseHandle(server);
  EXPECT_EQ(1u, messages()) << "the loop read on after the stop";
  EXPECT_EQ(0u, PipeAvailable(queued.readEnd));
  EXPECT_EQ(0u, PipeAvailable(late.readEnd));
  OutputSet(kUnlimited);
  CloseHandle(Mailslot);
  Mailslot = INVALID_HANDLE_VALUE;
  CloseHandle(Stop);
  Stop = nullptr;
  PipeClose(&late);
  PipeClose(&queued);
  for (TestPipe &pipe : held) PipeClose(&pipe);
}

// The gatherer ends during the third wait, or never: then the teardown
// gives up after its 21 waits and leaves open the stop event the gatherer
// still waits on; a gatherer that ended has its stop event closed.
TEST(ServiceHost, TheTeardownReportsEachWaitForTheGatherer) {
  struct Case {
    DWORD endAtCheckPoint;
    std::vector<std::string> reports;
  } cases[] = {{3, {}}, {0xFFFFFFFFu, {}}};
  const std::string step = "/" + std::to_string(SERVICE_STOP_STEP_MS);
  for (DWORD checkPoint = 1; checkPoint <= SERVICE_STOP_STEPS; checkPoint++) {
    if (checkPoint <= 3) cases[0].reports.push_back("3/" + std::to_string(checkPoint) + step);
    cases[1].reports.push_back("3/" + std::to_string(checkPoint) + step);
  }
  cases[0].reports.push_back("1/0/0");
  cases[1].reports.push_back("1/0/0");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.endAtCheckPoint);
    ASSERT_NO_FATAL_FAILURE(HostStart(false));
    // As the stop control leaves it.
    ServiceCtrlHandler(SERVICE_CONTROL_STOP);
    EndGathererAtCheckPoint = c.endAtCheckPoint;
    Reports.clear();
    ServiceStop(0);
    EndGathererAtCheckPoint = 0xFFFFFFFFu;
    EXPECT_EQ(c.reports, Recorded(&Reports));
    bool givenUp = c.endAtCheckPoint != 3;
    EXPECT_EQ(givenUp, StopEventOpen()) << "the stop event, open while a gatherer waits on it";
    if (givenUp) {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(GathererStopEvent, 0));
    }
    HostForget();
  }
}

}  // namespace
