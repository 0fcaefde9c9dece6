// The mailslot request server. See server.h.
//
// Sections: the mailslot and its access list; the bounded write to a
// client; the held requests and their turns; the loop.
#include "service/server.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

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
  volatile LONG writeStartTick;  // of the write in progress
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

// How long the write in progress may still go without completing before
// it is abandoned: 0 once WRITE_STALL_LIMIT_MS have passed since it began.
DWORD StallLeftMs(void) {
  DWORD idle = GetTickCount() - (DWORD)InterlockedCompareExchange(&Watch.writeStartTick, 0, 0);
  return idle >= WRITE_STALL_LIMIT_MS ? 0 : WRITE_STALL_LIMIT_MS - idle;
}

int Stopped(void) { return WaitForSingleObject(Watch.stop, 0) == WAIT_OBJECT_0; }

// Timer-queue callback every WRITE_WATCH_MS: while a write to a client is
// in progress and has completed nothing for WRITE_STALL_LIMIT_MS, or the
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
// write failed (reported as "WriteFile"); *abandoned is 1 when the watch
// or the wait gave the write up, whatever it returned.
int32_t WritePiece(HANDLE pipe, const unsigned char *bytes, DWORD count, int *abandoned) {
  OVERLAPPED *overlapped = &Watch.overlapped;
  ZeroMemory(overlapped, sizeof *overlapped);
  // The low bit keeps the completion from the client's completion port.
  overlapped->hEvent = (HANDLE)((UINT_PTR)Watch.event | 1);
  DWORD written = 0;
  *abandoned = 0;
  InterlockedExchange(&Watch.abandoned, 0);
  InterlockedExchange(&Watch.writeStartTick, (LONG)GetTickCount());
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
  if (InterlockedCompareExchange(&Watch.abandoned, 0, 0)) *abandoned = 1;
  if (!done) {
    ReportError("WriteFile");
    return -1;
  }
  assert(written <= count);
  return (int32_t)written;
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
  return WritePiece(pipe, &none, 0, &abandoned) == 0 && !abandoned;
}

}  // namespace

// ---- The held requests and their turns

namespace {

// One request that passed its checks, from then until its last byte is
// written or it is dropped. Its bytes in hand are share[handed, inHand).
struct HeldRequest {
  HANDLE process;  // the requester, kept until the request is over
  HANDLE pipe;     // the service's duplicate of the client's write end
  PipeLocalInformation info;  // as asked when the request was checked
  int32_t left;               // bytes not yet taken from the reservoir
  uint32_t written;           // bytes written into the pipe so far
  int32_t inHand;
  int32_t handed;
  int readerLooked;
  DWORD readerLookTick;  // when the reader was last looked for
  int idle;              // the last write took nothing
  DWORD idleSince;       // the first write of that run
  unsigned char share[SERVER_TURN_BYTES];
};

// In the order the requests came; the first HeldCount are held.
HeldRequest Held[SERVER_REQUESTS_HELD];
int HeldCount = 0;

// What one turn did.
enum TurnResult {
  kTurnMovedNothing,
  kTurnMoved,  // took bytes or wrote some
  kTurnOver,   // the request is answered, or dropped
};

// Closes the request's duplicate, wipes its bytes in hand and takes it
// out of the table, the order of the others kept.
void HeldRelease(int index) {
  assert(index >= 0 && index < HeldCount);
  CloseHandle(Held[index].pipe);
  CloseHandle(Held[index].process);
  Wipe(&Held[index], sizeof Held[index]);
  memmove(&Held[index], &Held[index + 1], (size_t)(HeldCount - index - 1) * sizeof *Held);
  HeldCount--;
  Wipe(&Held[HeldCount], sizeof Held[HeldCount]);
}

// Whether the request's pipe still has a reader: looked at before its first
// bytes are taken (with the information of its check), then again once
// SERVER_READER_CHECK_MS have passed since the last look.
int ReaderStillThere(HeldRequest *held) {
  DWORD now = GetTickCount();
  if (held->readerLooked && now - held->readerLookTick < SERVER_READER_CHECK_MS) return 1;
  PipeLocalInformation later;
  const PipeLocalInformation *info = &held->info;
  if (held->readerLooked) info = PipeInformation(held->pipe, &later) ? &later : nullptr;
  held->readerLooked = 1;
  held->readerLookTick = now;
  return PipeHasReader(held->pipe, info);
}

// Takes the request's next share while its reader is there: what the
// reservoir holds, up to SERVER_TURN_BYTES; when it holds nothing and
// waitMs is not 0, waits that long at most for the next output, then takes
// what came. Returns the bytes taken, or -1 when the reader has gone.
int32_t ShareTake(HeldRequest *held, DWORD waitMs) {
  if (!ReaderStillThere(held)) return -1;
  int32_t want = held->left < SERVER_TURN_BYTES ? held->left : SERVER_TURN_BYTES;
  int32_t got = ReservoirReadWithin(held->share, want, 0);
  if (got == 0 && waitMs != 0) {
    got = ReservoirReadWithin(held->share, 1, waitMs);
    if (got > 0) got += ReservoirReadWithin(held->share + got, want - got, 0);
  }
  assert(got >= 0 && got <= want);
  held->inHand = got;
  held->handed = 0;
  held->left -= got;
  return got;
}

// One turn of a held request: a share taken when it has no bytes in hand
// (waitMs as ShareTake has it; a request whose last write took nothing
// waits as long on the stop before it writes again), then one piece of its
// bytes in hand written.
int TurnGive(HeldRequest *held, DWORD waitMs) {
  int moved = 0;
  if (held->handed == held->inHand) {
    if (held->left == 0) return kTurnOver;
    int32_t got = ShareTake(held, waitMs);
    if (got < 0) return kTurnOver;
    if (got == 0) return kTurnMovedNothing;
    moved = 1;
  } else if (waitMs != 0 && held->idle) {
    if (WaitForSingleObject(Watch.stop, waitMs) == WAIT_OBJECT_0) return kTurnOver;
  }
  // The pipe came empty: this request's first pieces fill its buffer at
  // once. After that only a piece of one byte is sure to complete as soon
  // as the reader takes anything.
  DWORD bufferBytes = PipeWriteBuffer(&held->info);
  int32_t rest = held->inHand - held->handed;
  int32_t piece = held->written < bufferBytes ? (int32_t)(bufferBytes - held->written) : 1;
  if (piece > rest) piece = rest;
  int abandoned = 0;
  int32_t written = WritePiece(held->pipe, held->share + held->handed, (DWORD)piece, &abandoned);
  if (written < 0) return kTurnOver;
  if (abandoned) {
    // Its bytes may be in part in the pipe; the rest are gone.
    if (!Stopped()) {
      SetLastError(ERROR_OPERATION_ABORTED);
      ReportError("WriteFile");
    }
    return kTurnOver;
  }
  DWORD now = GetTickCount();
  if (written == 0) {
    // A write that takes nothing is no progress either: the stall rule
    // counts from the first of them.
    if (!held->idle) {
      held->idle = 1;
      held->idleSince = now;
    } else if (now - held->idleSince >= WRITE_STALL_LIMIT_MS) {
      SetLastError(ERROR_TIMEOUT);
      ReportError("WriteFile");
      return kTurnOver;
    }
    return moved ? kTurnMoved : kTurnMovedNothing;
  }
  held->idle = 0;
  held->handed += written;
  held->written += (uint32_t)written;
  if (held->handed == held->inHand) {
    Wipe(held->share, (size_t)held->inHand);
    held->handed = held->inHand = 0;
    if (held->left == 0) return kTurnOver;
  }
  return kTurnMoved;
}

}  // namespace

/* see server.h */
void RequestTakeIn(const RandomRequest *request) {
  assert(HeldCount < SERVER_REQUESTS_HELD);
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
  HeldRequest *held = &Held[HeldCount];
  DWORD refusal = PipeRefusal(pipe, request->dwProcessId, &held->info);
  if (refusal != 0 || request->nBytes <= 0) {
    if (refusal != 0) RefusalReport(refusal);
    Wipe(held, sizeof *held);
    CloseHandle(pipe);
    CloseHandle(process);
    return;
  }
  // The process handle is closed with the pipe's, once the request is
  // over: closed here, it would cost the first answer a call before its
  // write.
  held->process = process;
  held->pipe = pipe;
  held->left = request->nBytes;
  HeldCount++;
}

// ---- The loop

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

// The mailslot reads of one loop: the failures of the current run, how
// many in a row took nothing from the queue, and the code last reported.
struct MailslotReads {
  HANDLE mailslot;
  int idleFailures;
  DWORD reportedCode;
};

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

// Whether a message waits in the mailslot, without reading it.
int MessageWaiting(HANDLE mailslot) {
  DWORD next = MAILSLOT_NO_MESSAGE;
  return GetMailslotInfo(mailslot, nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE;
}

// Reads the next message: 1 with its request, 0 when the read brought none,
// -1 when the stop came first. A read that completes at once is not waited
// for. A read that fails at its start is retried, so no message can end
// the serving. On Wine the read returns only when it is over, and one that
// ended without a message fails here with ERROR_SEM_TIMEOUT.
//
// The read has no event: an event costs the system a reset and a set at
// every read (under Wine, two requests of the server, where the read's
// completion without one is one), and the mailslot handle, which only this
// thread uses and which has no other operation in progress while a read is
// pending, is signalled when the read completes (the GetOverlappedResult
// page). A signal without the completion is waited past.
int MailslotNext(MailslotReads *reads, HANDLE stop, RandomRequest *request) {
  ZeroMemory(&ReadOverlapped, sizeof ReadOverlapped);
  if (!ReadFile(reads->mailslot, ReceiveBuffer, sizeof ReceiveBuffer, nullptr, &ReadOverlapped)) {
    DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      if (code == ERROR_SEM_TIMEOUT) {
        reads->idleFailures = 0;
        reads->reportedCode = ERROR_SUCCESS;
        return 0;
      }
      if (code != reads->reportedCode) {
        ReportError("ReadFile");
        reads->reportedCode = code;
      }
      reads->idleFailures = ReadFailureTookAMessage(code) ? 0 : reads->idleFailures + 1;
      DWORD pause = reads->idleFailures > SERVER_READ_FAILURES_AT_ONCE ? SERVER_READ_RETRY_MS : 0;
      if (pause != 0 && WaitForSingleObject(stop, pause) == WAIT_OBJECT_0) return -1;
      return 0;
    }
    HANDLE events[2] = {stop, reads->mailslot};
    while (!HasOverlappedIoCompleted(&ReadOverlapped)) {
      DWORD which = WaitForMultipleObjectsEx(2, events, FALSE, INFINITE, FALSE);
      if (which != WAIT_OBJECT_0 + 1) return -1;
    }
  }
  reads->idleFailures = 0;
  reads->reportedCode = ERROR_SUCCESS;
  return ReadRequest(reads->mailslot, request);
}

// The stop as the loop sees it: looked at when waited (the last step
// waited, and could have been ended by it) or once SERVER_STOP_LOOK_MS have
// passed since the last look.
int StopSeen(HANDLE stop, int waited, DWORD *lastLookTick) {
  DWORD now = GetTickCount();
  if (!waited && now - *lastLookTick < SERVER_STOP_LOOK_MS) return 0;
  *lastLookTick = now;
  return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

}  // namespace

/* see server.h */
DWORD ServerLoop(HANDLE mailslot, HANDLE stop) {
  DWORD failed = WatchMake(stop);
  MailslotReads reads = {mailslot, 0, ERROR_SUCCESS};
  // The held request whose turn is next, and the turns in a row that have
  // moved nothing: once a whole round has, a turn may wait. The turns that
  // wait go round the held requests in their own order, each request's
  // until it has moved something, so that output that comes while all
  // wait reaches each in turn, whatever its pace.
  int next = 0;
  int stillTurns = 0;
  int waiter = 0;
  // The mailslot is looked at once a round, and after a turn that waited;
  // a request just taken in has its first turn before the next look.
  int mailslotLook = 1;
  DWORD stopLookTick = GetTickCount();
  while (failed == 0) {
    if (HeldCount == 0 ||
        (HeldCount < SERVER_REQUESTS_HELD && mailslotLook && MessageWaiting(mailslot))) {
      DWORD began = GetTickCount();
      RandomRequest request;
      int read = MailslotNext(&reads, stop, &request);
      if (read < 0) break;
      // A read that took its time may have been overtaken by the stop.
      if (StopSeen(stop, GetTickCount() - began >= SERVER_STOP_LOOK_MS, &stopLookTick)) break;
      if (read > 0) {
        RequestTakeIn(&request);
        stillTurns = 0;
        mailslotLook = 0;
      }
      continue;
    }
    int index = next < HeldCount ? next : 0;
    int waiting = stillTurns >= HeldCount;
    if (waiting) index = waiter < HeldCount ? waiter : 0;
    int turn = TurnGive(&Held[index], waiting ? SERVER_READER_CHECK_MS : 0);
    if (waiting && turn == kTurnMoved) waiter = index + 1;
    if (turn == kTurnOver) {
      HeldRelease(index);
      if (waiter > index) waiter--;
      next = index;
      stillTurns = 0;
    } else {
      stillTurns = turn == kTurnMoved ? 0 : stillTurns + 1;
      next = index + 1;
    }
    mailslotLook = waiting || next >= HeldCount;
    if (StopSeen(stop, waiting, &stopLookTick)) break;
  }
  // What is held when the stop comes gets nothing more.
  while (HeldCount > 0) HeldRelease(HeldCount - 1);
  // A read still pending on Windows ends once the host closes the mailslot.
  WatchRelease();
  return failed;
}
