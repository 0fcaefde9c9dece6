// The mailslot request server. See server.h.
//
// Sections: the mailslot and its access list; the bounded write to a
// client; the loop and one request.
#include "service/server.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include "generator/reservoir.h"
#include "service/random_request.h"
#include "service/report_error.h"
#include "service/service.h"

namespace {

// Outlive the loop: its last read is still outstanding when it returns
// (on Windows), and ends only when the teardown closes the mailslot.
unsigned char ReceiveBuffer[RANDOM_REQUEST_BYTES];
OVERLAPPED ReadOverlapped;

// The service thread, for CancelSynchronousIo from the write watch.
HANDLE hServerThread = nullptr;
volatile LONG LastProgressTick = 0;
volatile LONG WriteAbandoned = 0;

}  // namespace

// ---- The mailslot and its access list

namespace {

// The three entries: Everyone may write, local system and Administrators
// have full control.
PSECURITY_DESCRIPTOR MailslotDescriptor(void) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID everyone = nullptr, system = nullptr, admins = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
      AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
      AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                               0, 0, 0, 0, 0, &admins)) {
    DWORD aclBytes = sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                     GetLengthSid(everyone) + GetLengthSid(system) + GetLengthSid(admins);
    descriptor = (PSECURITY_DESCRIPTOR)LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH + aclBytes);
    if (descriptor != nullptr) {
      PACL acl = (PACL)((unsigned char *)descriptor + SECURITY_DESCRIPTOR_MIN_LENGTH);
      if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
          !InitializeAcl(acl, aclBytes, ACL_REVISION) ||
          !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_WRITE, everyone) ||
          !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, system) ||
          !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, admins) ||
          !SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE)) {
        DWORD code = GetLastError();
        LocalFree(descriptor);
        descriptor = nullptr;
        SetLastError(code);
      }
    }
  }
  DWORD code = GetLastError();
  if (admins != nullptr) FreeSid(admins);
  if (system != nullptr) FreeSid(system);
  if (everyone != nullptr) FreeSid(everyone);
  SetLastError(code);
  return descriptor;
}

}  // namespace

/* see server.h */
HANDLE MailslotCreate(void) {
  char name[MAILSLOT_NAME_MAX_CHARS + 1];
  snprintf(name, sizeof name, "%s%s", MAILSLOT_PREFIX, MAILSLOT_LEAF);
  PSECURITY_DESCRIPTOR descriptor = MailslotDescriptor();
  if (descriptor == nullptr) return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  HANDLE mailslot =
      CreateMailslotA(name, RANDOM_REQUEST_BYTES, SERVER_READ_TIMEOUT_MS, &attributes);
  DWORD code = GetLastError();
  LocalFree(descriptor);
  SetLastError(code);
  return mailslot;
}

// ---- The bounded write to a client

namespace {

// Timer-queue callback while a write is in progress: once nothing has
// completed for WRITE_STALL_LIMIT_MS, or once the stop has come, marks the
// write abandoned and cancels the service thread's blocked WriteFile. It
// fires again every WRITE_WATCH_MS, so a cancel that comes just before the
// thread enters WriteFile is repeated.
VOID CALLBACK WriteWatch(PVOID, BOOLEAN) {
  DWORD idle = GetTickCount() - (DWORD)InterlockedCompareExchange(&LastProgressTick, 0, 0);
  if (idle < WRITE_STALL_LIMIT_MS && WaitForSingleObject(hShutdownEvent, 0) != WAIT_OBJECT_0) {
    return;
  }
  InterlockedExchange(&WriteAbandoned, 1);
  CancelSynchronousIo(hServerThread);
}

// Writes count bytes to pipe, synchronously, for as long as writes make
// progress and no stop has come. A failed write is reported; the bytes not
// written are gone.
void WriteToClient(HANDLE pipe, const unsigned char *bytes, int32_t count) {
  HANDLE timer = nullptr;
  InterlockedExchange(&WriteAbandoned, 0);
  InterlockedExchange(&LastProgressTick, (LONG)GetTickCount());
  if (hServerThread == nullptr ||
      !CreateTimerQueueTimer(&timer, nullptr, WriteWatch, nullptr, WRITE_WATCH_MS,
                             WRITE_WATCH_MS, WT_EXECUTEDEFAULT)) {
    // Without the watch a client could hold the server for good.
    if (hServerThread != nullptr) ReportError("CreateTimerQueueTimer");
    return;
  }
  // A synchronous pipe write returns only once the reader has taken (or
  // the pipe has room for) the whole piece; the watch sees progress only
  // then, so pieces are kept to what the reader takes quickly.
  int32_t offset = 0;
  int32_t piece = 1;
  while (offset < count && !InterlockedCompareExchange(&WriteAbandoned, 0, 0)) {
    int32_t wanted = count - offset < piece ? count - offset : piece;
    DWORD began = GetTickCount();
    DWORD written = 0;
    if (!WriteFile(pipe, bytes + offset, (DWORD)wanted, &written, nullptr)) {
      ReportError("WriteFile");
      break;
    }
    if (written == 0) {
      Sleep(1);
      continue;
    }
    assert(written <= (DWORD)wanted);
    offset += (int32_t)written;
    DWORD now = GetTickCount();
    InterlockedExchange(&LastProgressTick, (LONG)now);
    if (now - began < WRITE_QUICK_MS) {
      if (piece <= WRITE_PIECE_MAX_BYTES / 2) piece *= 2;
    } else if (piece > 1) {
      piece /= 2;
    }
  }
  // Waits for a callback in progress, so none cancels a later call.
  DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
}

}  // namespace

// ---- The loop and one request

/* see server.h */
void ServerLoop(void) {
  ServiceStatus.dwCurrentState = SERVICE_RUNNING;
  ServiceStatus.dwCheckPoint = 0;
  ServiceStatus.dwWaitHint = 0;
  ReportStatus();

  hServerThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  if (hServerThread == nullptr) ReportError("OpenThread");

  HANDLE events[2] = {hShutdownEvent, hAsyncEvent};
  int failuresInARow = 0;
  for (;;) {
    // A stop that came while a request was served takes effect now, not
    // only once the next read has ended.
    if (WaitForSingleObject(hShutdownEvent, 0) == WAIT_OBJECT_0) break;
    ZeroMemory(&ReadOverlapped, sizeof ReadOverlapped);
    ReadOverlapped.hEvent = hAsyncEvent;
    ResetEvent(hAsyncEvent);
    // Completion, at once or later, signals hAsyncEvent. A read that fails
    // at its start never does: it is retried, so no message can end the
    // serving. On Wine the read returns only when it is over, and one that
    // ended without a message fails here with ERROR_SEM_TIMEOUT.
    if (!ReadFile(hMailslot, ReceiveBuffer, sizeof ReceiveBuffer, nullptr, &ReadOverlapped)) {
      DWORD code = GetLastError();
      if (code != ERROR_IO_PENDING) {
        if (code == ERROR_SEM_TIMEOUT) {
          failuresInARow = 0;
        } else {
          ReportError("ReadFile");
          failuresInARow++;
        }
        DWORD pause = failuresInARow > SERVER_READ_FAILURES_AT_ONCE ? SERVER_READ_RETRY_MS : 0;
        if (WaitForSingleObject(hShutdownEvent, pause) == WAIT_OBJECT_0) break;
        continue;
      }
    }
    failuresInARow = 0;
    DWORD which = WaitForMultipleObjectsEx(2, events, FALSE, INFINITE, FALSE);
    if (which != WAIT_OBJECT_0 + 1) break;
    ServeRequest();
  }

  if (hServerThread != nullptr) CloseHandle(hServerThread);
  hServerThread = nullptr;
  WaitForSingleObject(hStatusMutex, INFINITE);
}

/* see server.h */
void ServeRequest(void) {
  DWORD received = 0;
  if (!GetOverlappedResult(hMailslot, &ReadOverlapped, &received, FALSE)) {
    // A read that ended without a message is no failure.
    if (GetLastError() != ERROR_SEM_TIMEOUT) ReportError("GetOverlappedResult");
    return;
  }
  if (received != RANDOM_REQUEST_BYTES) return;
  RandomRequest request;
  RandomRequestDecode(ReceiveBuffer, &request);
  if (request.dwType != RANDOM_REQUEST_SEND_BYTES) return;

  HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, request.dwProcessId);
  if (process == nullptr) {
    ReportError("OpenProcess");
    return;
  }
  // Write access only: whatever else the client's handle allows, the
  // service never needs it.
  HANDLE pipe = nullptr;
  if (!DuplicateHandle(process, (HANDLE)(UINT_PTR)request.hPipe, GetCurrentProcess(), &pipe,
                       FILE_WRITE_DATA, FALSE, 0)) {
    ReportError("DuplicateHandle");
    CloseHandle(process);
    return;
  }
  if (GetFileType(pipe) == FILE_TYPE_PIPE && request.nBytes > 0) {
    unsigned char *buffer = (unsigned char *)malloc((size_t)request.nBytes);
    if (buffer != nullptr) {
      // Fewer bytes only when the stop woke the read: nothing is sent.
      if (ReservoirRead(buffer, request.nBytes) == request.nBytes) {
        WriteToClient(pipe, buffer, request.nBytes);
      }
      SecureZeroMemory(buffer, (size_t)request.nBytes);
      free(buffer);
    }
  }
  CloseHandle(pipe);
  CloseHandle(process);
}
