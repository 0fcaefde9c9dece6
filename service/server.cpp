// The mailslot request server. See server.h.
//
// Sections: the mailslot and its access list; the bounded write to a
// client; the loop and one request.
#include "service/server.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include "generator/reservoir.h"
#include "protocol/havlo_protocol.h"
#include "service/report_error.h"
#include "service/service.h"

namespace {

// Outlive the loop: its last read is still outstanding when it returns
// (on Windows), and ends only when the teardown closes the mailslot.
unsigned char ReceiveBuffer[RANDOM_REQUEST_BYTES];
OVERLAPPED ReadOverlapped;

// The service thread, for CancelSynchronousIo from the write watch, and
// the event of the writes to clients; both made by ServerLoop.
HANDLE hServerThread = nullptr;
HANDLE hWriteEvent = nullptr;
OVERLAPPED WriteOverlapped;
volatile LONG LastProgressTick = 0;
volatile LONG WriteAbandoned = 0;
// The write watch, made by ServerLoop, acts only while the service thread
// is inside a WriteFile to a client (WriteArmed, under WatchLock), so that
// its cancel never reaches another call of that thread.
HANDLE hWriteWatch = nullptr;
CRITICAL_SECTION WatchLock;
int WriteArmed = 0;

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

// FILE_PIPE_LOCAL_INFORMATION, the information class and the end values
// of NtQueryInformationFile, as Microsoft documents them.
struct PipeLocalInformation {
  ULONG NamedPipeType;
  ULONG NamedPipeConfiguration;
  ULONG MaximumInstances;
  ULONG CurrentInstances;
  ULONG InboundQuota;
  ULONG ReadDataAvailable;
  ULONG OutboundQuota;
  ULONG WriteQuotaAvailable;
  ULONG NamedPipeState;
  ULONG NamedPipeEnd;
};
struct IoStatusBlock {
  union {
    LONG Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
const ULONG kFilePipeLocalInformation = 24;
const ULONG kFilePipeConnectedState = 3;
const ULONG kFilePipeServerEnd = 1;
typedef LONG(NTAPI *QueryInformationFileCall)(HANDLE, IoStatusBlock *, PVOID, ULONG, ULONG);

// Asks for pipe's information: 1 when answered (the handle is a pipe,
// opened with FILE_READ_ATTRIBUTES, and not disconnected).
int PipeInformation(HANDLE pipe, PipeLocalInformation *info) {
  static QueryInformationFileCall query = (QueryInformationFileCall)(void *)GetProcAddress(
      GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile");
  IoStatusBlock status;
  return query != nullptr &&
         query(pipe, &status, info, sizeof *info, kFilePipeLocalInformation) >= 0;
}

// The buffer of the pipe in the direction its handle writes: what a write
// into the empty pipe hands over at once. (Wine answers the buffer sizes
// but always 0 for WriteQuotaAvailable, which is why the free room itself
// is not asked for.)
DWORD PipeWriteBuffer(const PipeLocalInformation *info) {
  return info->NamedPipeEnd == kFilePipeServerEnd ? info->OutboundQuota : info->InboundQuota;
}

// Timer-queue callback every WRITE_WATCH_MS: while a write to a client is
// in progress and nothing has completed for WRITE_STALL_LIMIT_MS, or the
// stop has come, marks the write abandoned and cancels the service
// thread's WriteFile, which on a synchronous handle blocks until the pipe
// has taken the piece. A cancel that comes just before the thread enters
// WriteFile is repeated at the next tick.
VOID CALLBACK WriteWatch(PVOID, BOOLEAN) {
  EnterCriticalSection(&WatchLock);
  if (WriteArmed) {
    DWORD idle = GetTickCount() - (DWORD)InterlockedCompareExchange(&LastProgressTick, 0, 0);
    if (idle >= WRITE_STALL_LIMIT_MS || WaitForSingleObject(hShutdownEvent, 0) == WAIT_OBJECT_0) {
      InterlockedExchange(&WriteAbandoned, 1);
      CancelSynchronousIo(hServerThread);
    }
  }
  LeaveCriticalSection(&WatchLock);
}

void WriteArm(int armed) {
  EnterCriticalSection(&WatchLock);
  WriteArmed = armed;
  LeaveCriticalSection(&WatchLock);
}

// Writes count bytes (0: none, to learn whether the pipe has a reader) as
// one WriteFile through WriteOverlapped and returns only once that write is
// over. A synchronous handle completes it inside WriteFile (the watch, if
// any, cancels it there); a write pending on an asynchronous one is waited
// for together with the stop and the stall limit, then cancelled and
// waited for until it has ended. Returns the bytes written, or -1 when the
// write failed or was abandoned (reported as "WriteFile"); after a write
// abandoned on completion *abandoned is 1.
int32_t WritePiece(HANDLE pipe, const unsigned char *bytes, DWORD count, int *abandoned) {
  ZeroMemory(&WriteOverlapped, sizeof WriteOverlapped);
  // The low bit keeps the completion from the client's completion port.
  WriteOverlapped.hEvent = (HANDLE)((UINT_PTR)hWriteEvent | 1);
  DWORD written = 0;
  WriteArm(1);
  BOOL done = WriteFile(pipe, bytes, count, &written, &WriteOverlapped);
  DWORD code = GetLastError();
  WriteArm(0);
  SetLastError(code);
  if (!done && code == ERROR_IO_PENDING) {
    HANDLE waits[2] = {hShutdownEvent, hWriteEvent};
    DWORD which = WaitForMultipleObjects(2, waits, FALSE, WRITE_STALL_LIMIT_MS);
    if (which != WAIT_OBJECT_0 + 1) {
      *abandoned = 1;
      CancelIoEx(pipe, &WriteOverlapped);
    }
    done = GetOverlappedResult(pipe, &WriteOverlapped, &written, TRUE);
  }
  if (!done) {
    ReportError("WriteFile");
    return -1;
  }
  assert(written <= count);
  return (int32_t)written;
}

// Writes count bytes to pipe, whose buffer is bufferBytes (0: unknown),
// for as long as writes make progress and no stop has come. A failed
// write is reported; the bytes not written are gone.
void WriteToClient(HANDLE pipe, DWORD bufferBytes, const unsigned char *bytes, int32_t count) {
  InterlockedExchange(&WriteAbandoned, 0);
  InterlockedExchange(&LastProgressTick, (LONG)GetTickCount());
  int32_t offset = 0;
  int abandoned = 0;
  while (offset < count && !abandoned && !InterlockedCompareExchange(&WriteAbandoned, 0, 0)) {
    // The pipe came empty: this request's pieces fill its buffer at once.
    // After that only a piece of one byte is sure to complete as soon as
    // the reader takes anything.
    int32_t piece = (DWORD)offset < bufferBytes ? (int32_t)(bufferBytes - (DWORD)offset) : 1;
    if (piece > count - offset) piece = count - offset;
    int32_t written = WritePiece(pipe, bytes + offset, (DWORD)piece, &abandoned);
    if (written < 0) break;
    if (written == 0) {
      // A write that takes nothing is no progress either.
      DWORD idle = GetTickCount() - (DWORD)InterlockedCompareExchange(&LastProgressTick, 0, 0);
      if (idle >= WRITE_STALL_LIMIT_MS || WaitForSingleObject(hShutdownEvent, 1) == WAIT_OBJECT_0) {
        break;
      }
      continue;
    }
    offset += written;
    InterlockedExchange(&LastProgressTick, (LONG)GetTickCount());
  }
}

// Whether pipe still has a reader. A connected pipe has (info: its
// information just asked for, or null when that was not answered); for any
// other, a write of no bytes tells, and its failure, reported, names why:
// the read end closed (ERROR_NO_DATA), the pipe disconnected
// (ERROR_PIPE_NOT_CONNECTED), a server end not yet connected
// (ERROR_PIPE_LISTENING).
int PipeHasReader(HANDLE pipe, const PipeLocalInformation *info) {
  if (info != nullptr && info->NamedPipeState == kFilePipeConnectedState) return 1;
  static const unsigned char none = 0;
  int abandoned = 0;
  return WritePiece(pipe, &none, 0, &abandoned) == 0 && !abandoned;
}

// Fills buffer with count bytes of output while pipe has a reader; 1 when
// all are there, 0 when the reader went or the stop came first. info: as
// for PipeHasReader, for the first look.
int TakeForReader(HANDLE pipe, const PipeLocalInformation *info, unsigned char *buffer,
                  int32_t count) {
  PipeLocalInformation later;
  int32_t copied = 0;
  while (copied < count) {
    if (!PipeHasReader(pipe, info)) return 0;
    copied += ReservoirReadWithin(buffer + copied, count - copied, SERVER_READER_CHECK_MS);
    if (copied == count) break;
    if (WaitForSingleObject(hShutdownEvent, 0) == WAIT_OBJECT_0) return 0;
    info = PipeInformation(pipe, &later) ? &later : nullptr;
  }
  return 1;
}

}  // namespace

// ---- The loop and one request

namespace {

// Whether a read that failed at its start with code took a message out of
// the queue: Wine fails the read of a 0-byte message with ERROR_BROKEN_PIPE
// and drops the message (Windows reads it as a message of 0 bytes). Such a
// failure is no reason to wait before the next read.
int ReadFailureTookAMessage(DWORD code) { return code == ERROR_BROKEN_PIPE; }

}  // namespace

/* see server.h */
void ServerLoop(void) {
  ServiceStatus.dwCurrentState = SERVICE_RUNNING;
  ServiceStatus.dwCheckPoint = 0;
  ServiceStatus.dwWaitHint = 0;
  ReportStatus();

  hServerThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  if (hServerThread == nullptr) ReportError("OpenThread");
  hWriteEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (hWriteEvent == nullptr) ReportError("CreateEvent (hWriteEvent)");
  // Without the watch a client could hold the server for good: no request
  // is served then. Its callback is short and runs in the timer thread:
  // in the service process under Wine a pool thread may not come to it.
  InitializeCriticalSection(&WatchLock);
  if (hServerThread != nullptr && hWriteEvent != nullptr &&
      !CreateTimerQueueTimer(&hWriteWatch, nullptr, WriteWatch, nullptr, WRITE_WATCH_MS,
                             WRITE_WATCH_MS, WT_EXECUTEINTIMERTHREAD)) {
    ReportError("CreateTimerQueueTimer");
    hWriteWatch = nullptr;
  }

  HANDLE events[2] = {hShutdownEvent, hAsyncEvent};
  // The failures of the current run: how many in a row took nothing from
  // the queue, and the code last reported.
  int idleFailures = 0;
  DWORD reportedCode = ERROR_SUCCESS;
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
          idleFailures = 0;
          reportedCode = ERROR_SUCCESS;
        } else {
          if (code != reportedCode) {
            ReportError("ReadFile");
            reportedCode = code;
          }
          idleFailures = ReadFailureTookAMessage(code) ? 0 : idleFailures + 1;
        }
        DWORD pause = idleFailures > SERVER_READ_FAILURES_AT_ONCE ? SERVER_READ_RETRY_MS : 0;
        if (WaitForSingleObject(hShutdownEvent, pause) == WAIT_OBJECT_0) break;
        continue;
      }
    }
    idleFailures = 0;
    reportedCode = ERROR_SUCCESS;
    DWORD which = WaitForMultipleObjectsEx(2, events, FALSE, INFINITE, FALSE);
    if (which != WAIT_OBJECT_0 + 1) break;
    ServeRequest();
  }

  // Waits for a callback in progress.
  if (hWriteWatch != nullptr) DeleteTimerQueueTimer(nullptr, hWriteWatch, INVALID_HANDLE_VALUE);
  hWriteWatch = nullptr;
  DeleteCriticalSection(&WatchLock);
  if (hWriteEvent != nullptr) CloseHandle(hWriteEvent);
  hWriteEvent = nullptr;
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
  // Writing, and reading the pipe's attributes (its buffer size) only:
  // whatever else the client's handle allows, the service never needs it.
  // A handle that cannot have the second is written in one-byte pieces.
  HANDLE pipe = nullptr;
  HANDLE source = (HANDLE)(UINT_PTR)request.hPipe;
  if (!DuplicateHandle(process, source, GetCurrentProcess(), &pipe,
                       FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, FALSE, 0) &&
      !DuplicateHandle(process, source, GetCurrentProcess(), &pipe, FILE_WRITE_DATA, FALSE, 0)) {
    ReportError("DuplicateHandle");
    CloseHandle(process);
    return;
  }
  // Only a pipe answers its information; a handle that cannot ask for it
  // is looked at by type.
  PipeLocalInformation info;
  int answered = PipeInformation(pipe, &info);
  if ((answered || GetFileType(pipe) == FILE_TYPE_PIPE) && request.nBytes > 0 &&
      hWriteWatch != nullptr) {
    unsigned char *buffer = (unsigned char *)malloc((size_t)request.nBytes);
    if (buffer != nullptr) {
      // Nothing is sent when the reader went or the stop came first.
      if (TakeForReader(pipe, answered ? &info : nullptr, buffer, request.nBytes)) {
        WriteToClient(pipe, answered ? PipeWriteBuffer(&info) : 0, buffer, request.nBytes);
      }
      SecureZeroMemory(buffer, (size_t)request.nBytes);
      free(buffer);
    }
  }
  CloseHandle(pipe);
  CloseHandle(process);
}
