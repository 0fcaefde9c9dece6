// The service host and the request server in this process, over a
// stand-in generator that counts what is asked of it: what the server
// takes from the reservoir for each kind of request, and what the control
// handler holds when it wakes the readers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "generator/gatherer.h"
#include "generator/generator.h"
#include "generator/reservoir.h"
#include "service/random_request.h"
#include "service/server.h"
#include "service/service.h"
#include "tests/service/service_fixture.h"

// ---- The stand-in generator

namespace {

volatile LONG ReservoirReads = 0;
volatile LONG GeneratorStops = 0;
volatile LONG StopsWithStatusLockHeld = 0;

DWORD WINAPI TryStatusLock(LPVOID) {
  if (WaitForSingleObject(hStatusMutex, 0) == WAIT_TIMEOUT) return 1;
  ReleaseMutex(hStatusMutex);
  return 0;
}

}  // namespace

int32_t ReservoirRead(unsigned char *destination, int32_t count) {
  InterlockedIncrement(&ReservoirReads);
  if (count <= 0) return 0;
  memset(destination, 0x42, (size_t)count);
  return count;
}

// Notes whether another thread could have taken hStatusMutex just now.
void GeneratorStop(void) {
  InterlockedIncrement(&GeneratorStops);
  HANDLE thread = CreateThread(nullptr, 0, TryStatusLock, nullptr, 0, nullptr);
  DWORD held = 1;
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &held);
    CloseHandle(thread);
  }
  if (held) InterlockedIncrement(&StopsWithStatusLockHeld);
}

// Ends once the test lets it.
HANDLE GathererMayEnd = nullptr;
DWORD WINAPI GathererThread(LPVOID) {
  if (GathererMayEnd != nullptr) WaitForSingleObject(GathererMayEnd, INFINITE);
  return 0;
}

// ---- The service manager's side: every report, as it is made

namespace {

CRITICAL_SECTION ReportLock;
std::vector<std::string> Reports;
// Once a report with this checkpoint is made, GathererMayEnd is set.
DWORD EndGathererAtCheckPoint = 0xFFFFFFFFu;

BOOL WINAPI RecordStatus(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS status) {
  EnterCriticalSection(&ReportLock);
  Reports.push_back(std::to_string(status->dwCurrentState) + "/" +
                    std::to_string(status->dwCheckPoint) + "/" +
                    std::to_string(status->dwWaitHint));
  LeaveCriticalSection(&ReportLock);
  if (status->dwCheckPoint == EndGathererAtCheckPoint) SetEvent(GathererMayEnd);
  return TRUE;
}

struct ReportLockInit {
  ReportLockInit() { InitializeCriticalSection(&ReportLock); }
} reportLockInit;

}  // namespace

// The host reports through the import of SetServiceStatus; in this
// program the import is this recorder.
extern "C" void *SetServiceStatusImport __asm__("__imp__SetServiceStatus@8");
void *SetServiceStatusImport = (void *)RecordStatus;

namespace {

DWORD WINAPI ServerLoopThread(LPVOID) {
  ServerLoop();
  ReleaseMutex(hStatusMutex);
  return 0;
}

TEST(ServiceHost, TheStopWakesTheReadersWithTheStatusLockReleased) {
  hShutdownEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  hStatusMutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(nullptr, hShutdownEvent);
  ASSERT_NE(nullptr, hStatusMutex);
  ServiceStatus.dwCurrentState = SERVICE_RUNNING;
  Reports.clear();
  ServiceCtrlHandler(SERVICE_CONTROL_STOP);
  EXPECT_EQ(std::vector<std::string>{"3/0/1000"}, Reports);
  EXPECT_EQ((DWORD)SERVICE_STOP_PENDING, ServiceStatus.dwCurrentState);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hShutdownEvent, 0));
  EXPECT_EQ(1, GeneratorStops);
  EXPECT_EQ(0, StopsWithStatusLockHeld) << "the readers were woken under the status lock";
}

TEST(ServiceHost, DroppedRequestsLeaveTheReservoirUntouched) {
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(ServiceStopped(TEST_SETTLE_MS, &status));
  hShutdownEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  hStatusMutex = CreateMutexA(nullptr, FALSE, nullptr);
  hAsyncEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  hMailslot = MailslotCreate();
  ASSERT_NE(INVALID_HANDLE_VALUE, hMailslot);
  HANDLE server = CreateThread(nullptr, 0, ServerLoopThread, nullptr, 0, nullptr);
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

  SetEvent(hShutdownEvent);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server, TEST_SETTLE_MS));
  CloseHandle(server);
  CloseHandle(hMailslot);
  hMailslot = INVALID_HANDLE_VALUE;
  CloseHandle(disk);
  PipeClose(&pipe);
}

// Last: once the teardown has run, controls in this process are ignored.
TEST(ServiceHost, TheTeardownReportsEachWaitForTheGatherer) {
  GathererMayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  hShutdownEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  hStatusMutex = CreateMutexA(nullptr, FALSE, nullptr);
  hAsyncEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  hMailslot = INVALID_HANDLE_VALUE;
  hGathererThread = CreateThread(nullptr, 0, GathererThread, hShutdownEvent, 0, nullptr);
  ASSERT_NE(nullptr, hGathererThread);
  // As the stop control and the end of the server loop leave it; the
  // gatherer ends during the third wait.
  ServiceStatus.dwCurrentState = SERVICE_STOP_PENDING;
  ServiceStatus.dwCheckPoint = 0;
  ServiceStatus.dwWaitHint = 1000;
  EndGathererAtCheckPoint = 2;
  Reports.clear();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hStatusMutex, 0));
  ServiceStop();
  std::vector<std::string> expected = {"3/0/500", "3/1/500", "3/2/500", "1/0/0"};
  EXPECT_EQ(expected, Reports);
  EXPECT_EQ(nullptr, hGathererThread);
  EXPECT_EQ(nullptr, hStatusMutex);
  EXPECT_EQ(nullptr, hShutdownEvent);
}

}  // namespace
