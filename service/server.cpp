// The mailslot request server. See server.h.
//
// Sections: the mailslot and its access list; the bounded write to a
// client; the loop and one request.
#include "service/server.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include "crypto/wipe.h"
#include "generator/reservoir.h"
#include "protocol/havlo_protocol.h"
#include "service/report_error.h"

namespace {

// Outlive the loop: its last read is still outstanding when it returns
// (on Windows), and ends only when the host closes the mailslot.
unsigned char ReceiveBuffer[RANDOM_REQUEST_BYTES];
OVERLAPPED ReadOverlapped;

// The state of the writes to clients, shared by the service thread and the
// write watch (a timer callback); made by ServerLoop, released before it
// returns.
struct WriteWatchState {
  HANDLE stop;          // the loop's stop event
  HANDLE serverThread;  // for CancelSynchronousIo from the watch
  HANDLE event;         // the event of the writes to clients
  OVERLAPPED overlapped;
  volatile LONG lastProgressTick;
  volatile LONG abandoned;
  // The watch acts only while the service thread is inside a WriteFile to
  // a client (armed, under lock), so that its cancel never reaches another
  // call of that thread.
  HANDLE timer;
  CRITICAL_SECTION lock;
  int armed;
};
WriteWatchState Watch;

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
const ULONG kFilePipeClientEnd = 0;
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

// The buffer of the pipe in the direction a client end writes: what a
// write into the empty pipe hands over at once. (Wine answers the buffer
// sizes but always 0 for WriteQuotaAvailable, which is why the free room
// itself is not asked for.)
DWORD PipeWriteBuffer(const PipeLocalInformation *info) { return info->InboundQuota; }

// Whether a request's handle may be written: 0 when pipe (the service's
// duplicate) is the client end of a pipe whose server end, the reader,
// belongs to processId; otherwise the code of the refusal:
// ERROR_BAD_PIPE for a handle that answers no pipe information (a socket,
// a mailslot, a file, a pipe handle without FILE_READ_ATTRIBUTES) or for a
// server end, ERROR_ACCESS_DENIED for a pipe whose reader is another
// process. info receives the pipe's information.
DWORD PipeRefusal(HANDLE pipe, DWORD processId, PipeLocalInformation *info) {
  if (!PipeInformation(pipe, info) || info->NamedPipeEnd != kFilePipeClientEnd) {
    return ERROR_BAD_PIPE;
  }
  ULONG reader = 0;
  if (!GetNamedPipeServerProcessId(pipe, &reader)) return GetLastError();
  return reader == processId ? 0 : ERROR_ACCESS_DENIED;
}

// Reports a request that is not served, as "PipeOwner" with code.
void RefusalReport(DWORD code) {
  SetLastError(code);
  ReportError("PipeOwner");
}

// How long the write in progress may still go without completing anything
// before it is abandoned: 0 once WRITE_STALL_LIMIT_MS have passed since its
// last progress. The one stall rule for every write to a client.
DWORD StallLeftMs(void) {
  DWORD idle = GetTickCount() - (DWORD)InterlockedCompareExchange(&Watch.lastProgressTick, 0, 0);
  return idle >= WRITE_STALL_LIMIT_MS ? 0 : WRITE_STALL_LIMIT_MS - idle;
}

// Starts the stall rule's clock anew: at each write sequence's start and
// at each piece that took bytes.
void ProgressNote(void) { InterlockedExchange(&Watch.lastProgressTick, (LONG)GetTickCount()); }

int Stopped(void) { return WaitForSingleObject(Watch.stop, 0) == WAIT_OBJECT_0; }

// Timer-queue callback every WRITE_WATCH_MS: while a write to a client is
// in progress and nothing has completed for WRITE_STALL_LIMIT_MS, or the
// stop has come, marks the write abandoned and cancels the service
// thread's WriteFile, which on a synchronous handle blocks until the pipe
// has taken the piece. A cancel that comes just before the thread enters
// WriteFile is repeated at the next tick.
VOID CALLBACK WriteWatch(PVOID, BOOLEAN) {
  EnterCriticalSection(&Watch.lock);
  if (Watch.armed && (StallLeftMs() == 0 || Stopped())) {
    InterlockedExchange(&Watch.abandoned, 1);
    CancelSynchronousIo(Watch.serverThread);
  }
  LeaveCriticalSection(&Watch.lock);
}

void WriteArm(int armed) {
  EnterCriticalSection(&Watch.lock);
  Watch.armed = armed;
  LeaveCriticalSection(&Watch.lock);
}

// Writes count bytes (0: none, to learn whether the pipe has a reader) as
// one WriteFile through Watch.overlapped and returns only once that write
// is over. A synchronous handle completes it inside WriteFile (the watch
// cancels it there); a write pending on an asynchronous one is waited
// for together with the stop and the stall rule, then cancelled and
// waited for until it has ended. Returns the bytes written, or -1 when the
// write failed or was abandoned (reported as "WriteFile"); after a write
// abandoned on completion *abandoned is 1.
int32_t WritePiece(HANDLE pipe, const unsigned char *bytes, DWORD count, int *abandoned) {
  OVERLAPPED *overlapped = &Watch.overlapped;
  ZeroMemory(overlapped, sizeof *overlapped);
  // The low bit keeps the completion from the client's completion port.
  overlapped->hEvent = (HANDLE)((UINT_PTR)Watch.event | 1);
  DWORD written = 0;
  WriteArm(1);
  BOOL done = WriteFile(pipe, bytes, count, &written, overlapped);
  DWORD code = GetLastError();
  WriteArm(0);
  SetLastError(code);
  if (!done && code == ERROR_IO_PENDING) {
    HANDLE waits[2] = {Watch.stop, Watch.event};
    DWORD which = WaitForMultipleObjects(2, waits, FALSE, StallLeftMs());
    if (which != WAIT_OBJECT_0 + 1) {
      *abandoned = 1;
      CancelIoEx(pipe, overlapped);
    }
    done = GetOverlappedResult(pipe, overlapped, &written, TRUE);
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
  InterlockedExchange(&Watch.abandoned, 0);
  ProgressNote();
  int32_t offset = 0;
  int abandoned = 0;
  while (offset < count && !abandoned && !InterlockedCompareExchange(&Watch.abandoned, 0, 0)) {
    // The pipe came empty: this request's pieces fill its buffer at once.
    // After that only a piece of one byte is sure to complete as soon as
    // the reader takes anything.
    int32_t piece = (DWORD)offset < bufferBytes ? (int32_t)(bufferBytes - (DWORD)offset) : 1;
    if (piece > count - offset) piece = count - offset;
    int32_t written = WritePiece(pipe, bytes + offset, (DWORD)piece, &abandoned);
    if (written < 0) break;
    if (written == 0) {
      // A write that takes nothing is no progress either.
      if (StallLeftMs() == 0 || WaitForSingleObject(Watch.stop, 1) == WAIT_OBJECT_0) break;
      continue;
    }
    offset += written;
    ProgressNote();
  }
}

// Whether pipe still has a reader. A connected pipe has (info: its
// information just asked for, or null when that was not answered); for any
// other, a write of no bytes tells, bounded like every write, and its
// failure, reported, names why: the read end closed (ERROR_NO_DATA), the
// pipe disconnected (ERROR_PIPE_NOT_CONNECTED).
int PipeHasReader(HANDLE pipe, const PipeLocalInformation *info) {
  if (info != nullptr && info->NamedPipeState == kFilePipeConnectedState) return 1;
  static const unsigned char none = 0;
  int abandoned = 0;
  InterlockedExchange(&Watch.abandoned, 0);
  ProgressNote();
  return WritePiece(pipe, &none, 0, &abandoned) == 0 && !abandoned &&
         !InterlockedCompareExchange(&Watch.abandoned, 0, 0);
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
    if (Stopped()) return 0;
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

// Makes the write watch's objects and starts its timer; 0, or the code of
// the call that failed (reported), with whatever exists left for
// WatchRelease. Without the watch a client could hold the server for good,
// so the loop does not serve without it.
DWORD WatchMake(HANDLE stop) {
  ZeroMemory(&Watch, sizeof Watch);
  Watch.stop = stop;
  InitializeCriticalSection(&Watch.lock);
  Watch.serverThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  if (Watch.serverThread == nullptr) return ReportError("OpenThread");
  Watch.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (Watch.event == nullptr) return ReportError("CreateEvent (write)");
  // Its callback is short and runs in the timer thread: in the service
  // process under Wine a pool thread may not come to it.
  if (!CreateTimerQueueTimer(&Watch.timer, nullptr, WriteWatch, nullptr, WRITE_WATCH_MS,
                             WRITE_WATCH_MS, WT_EXECUTEINTIMERTHREAD)) {
    Watch.timer = nullptr;
    return ReportError("CreateTimerQueueTimer");
  }
  return 0;
}

void WatchRelease(void) {
  // Waits for a callback in progress.
  if (Watch.timer != nullptr) DeleteTimerQueueTimer(nullptr, Watch.timer, INVALID_HANDLE_VALUE);
  DeleteCriticalSection(&Watch.lock);
  if (Watch.event != nullptr) CloseHandle(Watch.event);
  if (Watch.serverThread != nullptr) CloseHandle(Watch.serverThread);
  ZeroMemory(&Watch, sizeof Watch);
}

// The read that has just completed: its request when it brought one of
// RANDOM_REQUEST_BYTES, else 0 (a read that failed is reported, one that
// ended without a message is no failure).
int ReadRequest(HANDLE mailslot, RandomRequest *request) {
  DWORD received = 0;
  if (!GetOverlappedResult(mailslot, &ReadOverlapped, &received, FALSE)) {
    if (GetLastError() != ERROR_SEM_TIMEOUT) ReportError("GetOverlappedResult");
    return 0;
  }
  if (received != RANDOM_REQUEST_BYTES) return 0;
  RandomRequestDecode(ReceiveBuffer, request);
  return 1;
}

}  // namespace

/* see server.h */
DWORD ServerLoop(HANDLE mailslot, HANDLE stop) {
  DWORD failed = WatchMake(stop);
  // The read's event, automatic reset.
  HANDLE readEvent = nullptr;
  if (failed == 0) {
    readEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (readEvent == nullptr) failed = ReportError("CreateEvent (read)");
  }
  HANDLE events[2] = {stop, readEvent};
  // The failures of the current run: how many in a row took nothing from
  // the queue, and the code last reported.
  int idleFailures = 0;
  DWORD reportedCode = ERROR_SUCCESS;
  while (failed == 0) {
    // A stop that came while a request was served takes effect now, not
    // only once the next read has ended.
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
    ZeroMemory(&ReadOverlapped, sizeof ReadOverlapped);
    // ReadFile resets the event as the read begins (the OVERLAPPED page).
    ReadOverlapped.hEvent = readEvent;
    // Completion, at once or later, signals readEvent. A read that fails
    // at its start never does: it is retried, so no message can end the
    // serving. On Wine the read returns only when it is over, and one that
    // ended without a message fails here with ERROR_SEM_TIMEOUT.
    if (!ReadFile(mailslot, ReceiveBuffer, sizeof ReceiveBuffer, nullptr, &ReadOverlapped)) {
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
        if (WaitForSingleObject(stop, pause) == WAIT_OBJECT_0) break;
        continue;
      }
    }
    idleFailures = 0;
    reportedCode = ERROR_SUCCESS;
    DWORD which = WaitForMultipleObjectsEx(2, events, FALSE, INFINITE, FALSE);
    if (which != WAIT_OBJECT_0 + 1) break;
    RandomRequest request;
    if (ReadRequest(mailslot, &request)) ServeRequest(&request);
  }
  // A read still pending on Windows signals the event's object, which it
  // holds itself, once the host closes the mailslot.
  if (readEvent != nullptr) CloseHandle(readEvent);
  WatchRelease();
  return failed;
}

/* see server.h */
void ServeRequest(const RandomRequest *request) {
  if (request->dwType != RANDOM_REQUEST_SEND_BYTES) return;
  // Whatever its handle turns out to be, the service's own process has no
  // reader of its bytes.
  if (request->dwProcessId == GetCurrentProcessId()) {
    RefusalReport(ERROR_ACCESS_DENIED);
    return;
  }
  HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, request->dwProcessId);
  if (process == nullptr) {
    ReportError("OpenProcess");
    return;
  }
  // Writing, and reading the pipe's attributes (its end, its buffer size)
  // only: whatever else the client's handle allows, the service never
  // needs it. A handle that lacks either cannot be duplicated with them on
  // Windows, and is not written.
  HANDLE pipe = nullptr;
  if (!DuplicateHandle(process, (HANDLE)(UINT_PTR)request->hPipe, GetCurrentProcess(), &pipe,
                       FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, FALSE, 0)) {
    ReportError("DuplicateHandle");
    CloseHandle(process);
    return;
  }
  PipeLocalInformation info;
  DWORD refusal = PipeRefusal(pipe, request->dwProcessId, &info);
  if (refusal != 0) {
    RefusalReport(refusal);
  } else if (request->nBytes > 0) {
    unsigned char *buffer = (unsigned char *)malloc((size_t)request->nBytes);
    if (buffer != nullptr) {
      // Nothing is sent when the reader went or the stop came first.
      if (TakeForReader(pipe, &info, buffer, request->nBytes)) {
        WriteToClient(pipe, PipeWriteBuffer(&info), buffer, request->nBytes);
      }
      Wipe(buffer, (size_t)request->nBytes);
      free(buffer);
    }
  }
  CloseHandle(pipe);
  CloseHandle(process);
}
