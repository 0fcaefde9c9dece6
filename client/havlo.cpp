// The client library. See havlo.h.
//
// One request: a reply pipe of the call's own (a named pipe under a random
// name, whose read end is overlapped, so that the call can wait for its
// bytes and for its deadline at once), a RandomRequest naming this process
// and the pipe's write end written into the service's mailslot, the
// mailslot handle closed at once, then exactly the requested count read
// from the read end; a count above 4 KiB is asked in requests of 4 KiB,
// each once the one before is answered. The write end is closed as soon as
// the first byte of the last request is in: the service then holds a
// duplicate of its own, and a write that it abandons breaks the pipe. Every
// wait of a request is on an event of the request's own, never on a
// handle: other work on a handle (another thread's query of it, say)
// signals it too.
//
// Sections: time; the service process that holds a request; handles kept
// for requests given up on; the requests' events; the reply pipe; the
// mailslot; the answer; the call.
#include "client/havlo.h"

#include <windows.h>
#include <assert.h>
#include <stdio.h>

#include "crypto/wipe.h"
#include "protocol/havlo_protocol.h"

// The system's random generator (RtlGenRandom), exported by advapi32
// under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace {

// How often a call that waits looks whether the service is still there.
const DWORD kServiceLookMs = 250;
// How long a call waits before it tries again to open a mailslot that
// another client holds open without sharing it.
const DWORD kSharingRetryMs = 10;
const DWORD kReplyPipeBytes = 65536;
// The most one request asks for. A service that answers one request at a
// time whole (earlier releases) answers other callers' requests between
// such pieces of a large count; one that serves in turns does so anyway.
const DWORD kRequestMaxBytes = 4096;
// Events kept for later requests once theirs is over: as many as calls
// have run at once, up to this many.
const size_t kKeptEvents = 64;
const int kReplyPipeAttempts = 8;
// Random bytes in a reply pipe's name.
const int kReplyNameRandomBytes = 16;
// An internal result: the request may have been lost in a restart of the
// service that happened before this call; it is to be asked again.
const int kAskAgain = -1;

// ---- Time

struct Deadline {
  DWORD started;
  DWORD timeoutMs;  // HAVLO_WAIT_FOREVER: none
};

// Milliseconds left: INFINITE without a time-out, 0 once it has passed.
DWORD Remaining(const Deadline *deadline) {
  if (deadline->timeoutMs == HAVLO_WAIT_FOREVER) return INFINITE;
  DWORD spent = GetTickCount() - deadline->started;
  return spent >= deadline->timeoutMs ? 0 : deadline->timeoutMs - spent;
}

// ---- The service process that holds a request
//
// A stop followed at once by a start leaves the mailslot's name absent
// for less than a look's interval, and a request queued in the old
// mailslot is gone with it. What tells the two services apart is their
// process id, which the service manager gives every user. Asking it is
// slow (a round trip to the manager, several under Wine), so a call asks
// before its request only when the process has not asked yet; otherwise
// it starts from the id seen last and checks it at its first look.
//
// What a call may conclude at a look depends on when the id it compares
// with was read. Read just before the mailslot was opened, or confirmed
// by a look after the request was written, it names the process whose
// mailslot took the request: another id at a later look means that this
// process has gone, and the request with it. Read by an earlier call, it
// may predate a restart that came before this request; then a different
// id says nothing of the request, which is asked again once.

struct ServiceHolder {
  DWORD processId;  // 0: no service process (stopped, or not installed)
  int known;        // processId came from the service manager
  int confirmed;    // the request went to the mailslot of processId
};

SRWLOCK LastSeenLock = SRWLOCK_INIT;
DWORD LastSeenProcessId = 0;
int LastSeenKnown = 0;

// The service's process id as the manager reports it now, 0 while it does
// not run or is not installed. 1 with *processId set, or 0 when the
// manager could not be asked.
int ServiceProcessQuery(DWORD *processId) {
  DWORD code = GetLastError();
  int answered = 0;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager != nullptr) {
    SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, SERVICE_QUERY_STATUS);
    if (service != nullptr) {
      SERVICE_STATUS_PROCESS status;
      DWORD needed = 0;
      if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE *)&status, sizeof status,
                               &needed)) {
        *processId = status.dwProcessId;
        answered = 1;
      }
      CloseServiceHandle(service);
    } else if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
      *processId = 0;
      answered = 1;
    }
    CloseServiceHandle(manager);
  }
  if (answered) {
    AcquireSRWLockExclusive(&LastSeenLock);
    LastSeenProcessId = *processId;
    LastSeenKnown = 1;
    ReleaseSRWLockExclusive(&LastSeenLock);
  }
  SetLastError(code);
  return answered;
}

// What a call knows of the service before it writes its request: the id
// seen last by this process, or the id now when it has seen none or
// askNow is set.
ServiceHolder ServiceHolderBeforeRequest(int askNow) {
  ServiceHolder holder = {0, 0, 0};
  AcquireSRWLockShared(&LastSeenLock);
  holder.processId = LastSeenProcessId;
  holder.known = LastSeenKnown;
  ReleaseSRWLockShared(&LastSeenLock);
  if (!holder.known || askNow) {
    holder.known = ServiceProcessQuery(&holder.processId);
    holder.confirmed = holder.known;
  }
  return holder;
}

// Compares the service's id now with the holder's: HAVLO_OK while the
// request may still be answered, HAVLO_E_NOT_RUNNING when the process
// that took it has gone, kAskAgain when it may never have reached the
// service that runs now.
int ServiceHolderLook(ServiceHolder *holder) {
  DWORD now = 0;
  if (!holder->known || !ServiceProcessQuery(&now)) return HAVLO_OK;
  if (now == holder->processId) {
    holder->confirmed = 1;
    return HAVLO_OK;
  }
  return holder->confirmed ? HAVLO_E_NOT_RUNNING : kAskAgain;
}

// ---- Handles kept for requests given up on
//
// The service duplicates the handle that a request names whenever it
// comes to the request, however late. A call that gives up before the
// first byte keeps its write end open, so that the value cannot be handed
// out again to the application meanwhile. The service answers in the
// order of the mailslot; once a request written after a kept one has
// been answered, or has been lost with the mailslot that held it, the
// kept one is over too and its handle may go.

struct Leftover {
  HANDLE writeEnd;
  LONG sequence;  // RequestsWritten just after its request was written
};

SRWLOCK LeftoverLock = SRWLOCK_INIT;
Leftover *Leftovers = nullptr;
size_t LeftoverCount = 0;
size_t LeftoverCapacity = 0;
// Requests whose write into the mailslot has completed, in that order.
volatile LONG RequestsWritten = 0;

// Keeps writeEnd. Should no memory be had to note it, it stays open for
// the life of the process: a handle too many is harmless, a value reused
// too early is not.
void LeftoverKeep(HANDLE writeEnd, LONG sequence) {
  AcquireSRWLockExclusive(&LeftoverLock);
  if (LeftoverCount == LeftoverCapacity) {
    size_t capacity = LeftoverCapacity ? 2 * LeftoverCapacity : 8;
    void *grown = Leftovers == nullptr
                      ? HeapAlloc(GetProcessHeap(), 0, capacity * sizeof *Leftovers)
                      : HeapReAlloc(GetProcessHeap(), 0, Leftovers, capacity * sizeof *Leftovers);
    if (grown != nullptr) {
      Leftovers = (Leftover *)grown;
      LeftoverCapacity = capacity;
    }
  }
  if (LeftoverCount < LeftoverCapacity) Leftovers[LeftoverCount++] = {writeEnd, sequence};
  ReleaseSRWLockExclusive(&LeftoverLock);
}

// Closes the kept handles whose requests were written no later than the
// given count of written requests.
void LeftoversRelease(LONG writtenBefore) {
  AcquireSRWLockExclusive(&LeftoverLock);
  size_t kept = 0;
  for (size_t i = 0; i < LeftoverCount; i++) {
    // Counted around the wrap of the counter.
    LONG after = (LONG)((ULONG)Leftovers[i].sequence - (ULONG)writtenBefore);
    if (after <= 0) {
      CloseHandle(Leftovers[i].writeEnd);
    } else {
      Leftovers[kept++] = Leftovers[i];
    }
  }
  LeftoverCount = kept;
  ReleaseSRWLockExclusive(&LeftoverLock);
}

// ---- The requests' events
//
// Made on a request's first need and kept for the next one, so that a
// call costs no event of its own. Manual reset: ReadFile and WriteFile
// reset the event of their OVERLAPPED as they begin.

SRWLOCK EventLock = SRWLOCK_INIT;
HANDLE KeptEvents[kKeptEvents];
size_t KeptEventCount = 0;

// An event for one request, or null (the last error set) when none can be
// made.
HANDLE EventTake(void) {
  HANDLE event = nullptr;
  AcquireSRWLockExclusive(&EventLock);
  if (KeptEventCount > 0) event = KeptEvents[--KeptEventCount];
  ReleaseSRWLockExclusive(&EventLock);
  if (event == nullptr) event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Gives back an event whose request has no operation in progress.
void EventGive(HANDLE event) {
  if (event == nullptr) return;
  AcquireSRWLockExclusive(&EventLock);
  int kept = KeptEventCount < kKeptEvents;
  if (kept) KeptEvents[KeptEventCount++] = event;
  ReleaseSRWLockExclusive(&EventLock);
  if (!kept) CloseHandle(event);
}

// An OVERLAPPED block that signals event when its operation completes.
// The low bit keeps a completion packet from being queued for it (the
// GetQueuedCompletionStatus page), which also spares the system the step.
OVERLAPPED OverlappedWith(HANDLE event) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = (HANDLE)((UINT_PTR)event | 1);
  return overlapped;
}

// Waits at most timeoutMs (INFINITE: without a bound) for the operation of
// overlapped, whose event is event, to complete: 1 once it has (its result
// is then to be had without waiting), 0 when the time is up first. A
// signal of the event that comes without the completion is waited past.
int OperationAwait(HANDLE event, const OVERLAPPED *overlapped, DWORD timeoutMs) {
  DWORD began = GetTickCount();
  for (;;) {
    if (HasOverlappedIoCompleted(overlapped)) return 1;
    DWORD spent = GetTickCount() - began;
    DWORD left = timeoutMs == INFINITE ? INFINITE : spent >= timeoutMs ? 0 : timeoutMs - spent;
    if (WaitForSingleObject(event, left) != WAIT_OBJECT_0) return HasOverlappedIoCompleted(overlapped);
    if (left == 0) return HasOverlappedIoCompleted(overlapped);
  }
}

// ---- The reply pipe

// A reply pipe's name: fresh random bytes from the system's generator for
// every pipe, so that no other process can foresee it and take it first.
// 1, or 0 when the generator failed.
int ReplyPipeName(char *name, size_t size) {
  unsigned char random[kReplyNameRandomBytes];
  if (!SystemFunction036(random, sizeof random)) return 0;
  int length = snprintf(name, size, "\\\\.\\pipe\\havlo-reply-");
  for (int i = 0; i < kReplyNameRandomBytes && length > 0 && (size_t)length + 2 < size; i++) {
    length += snprintf(name + length, size - (size_t)length, "%02x", random[i]);
  }
  Wipe(random, sizeof random);
  return 1;
}

// A byte pipe for one reply: the read end overlapped, the write end a
// plain handle with the access the service's duplicate asks for, the only instance of its name
// (another process cannot take its place or connect to it). HAVLO_OK or
// HAVLO_E_SYSTEM with the last error set.
int ReplyPipeOpen(HANDLE *readEnd, HANDLE *writeEnd) {
  DWORD code = ERROR_PIPE_BUSY;
  for (int attempt = 0; attempt < kReplyPipeAttempts; attempt++) {
    char name[64];
    if (!ReplyPipeName(name, sizeof name)) {
      SetLastError(ERROR_GEN_FAILURE);
      return HAVLO_E_SYSTEM;
    }
    HANDLE read = CreateNamedPipeA(
        name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        kReplyPipeBytes, 0, nullptr);
    if (read == INVALID_HANDLE_VALUE) {
      // The name is taken: try another.
      code = GetLastError();
      if (code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY) continue;
      return HAVLO_E_SYSTEM;
    }
    // The service duplicates the write end with FILE_READ_ATTRIBUTES (it
    // reads the pipe's end, reader and buffer), which GENERIC_WRITE alone
    // does not hold, and Windows lets no duplicate gain access.
    HANDLE write = CreateFileA(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (write == INVALID_HANDLE_VALUE) {
      // Someone else connected first: that pipe is not ours to use.
      code = GetLastError();
      CloseHandle(read);
      if (code == ERROR_PIPE_BUSY) continue;
      SetLastError(code);
      return HAVLO_E_SYSTEM;
    }
    *readEnd = read;
    *writeEnd = write;
    return HAVLO_OK;
  }
  SetLastError(code);
  return HAVLO_E_SYSTEM;
}

// ---- The mailslot

// 1 when the service's mailslot no longer exists. The look holds no
// access, so it never stands in another client's way. The last error is
// left as it was.
int ServiceGone(void) {
  DWORD code = GetLastError();
  HANDLE look = CreateFileA(MAILSLOT_NAME, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  int gone = 0;
  if (look != INVALID_HANDLE_VALUE) {
    CloseHandle(look);
  } else {
    DWORD failure = GetLastError();
    gone = failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND;
  }
  SetLastError(code);
  return gone;
}

// Opens the mailslot for an overlapped write, sharing it with every other
// client. Another client that holds it without sharing keeps it from us
// for as long as it does: tried again until the deadline.
int MailslotOpen(const Deadline *deadline, HANDLE *mailslot) {
  for (;;) {
    *mailslot = CreateFileA(MAILSLOT_NAME, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (*mailslot != INVALID_HANDLE_VALUE) return HAVLO_OK;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return HAVLO_E_NOT_RUNNING;
    if (code != ERROR_SHARING_VIOLATION || Remaining(deadline) == 0) return HAVLO_E_SYSTEM;
    Sleep(kSharingRetryMs);
  }
}

// Writes the request as one message. A full mailslot makes the write wait
// (on event); at the deadline it is cancelled. *written tells whether the
// message went in (and the service may yet act on it).
int RequestWrite(HANDLE mailslot, HANDLE event, int32_t count, HANDLE writeEnd,
                 const Deadline *deadline, int *written) {
  *written = 0;
  RandomRequest request = {RANDOM_REQUEST_SEND_BYTES, count, GetCurrentProcessId(),
                           (uint32_t)(UINT_PTR)writeEnd};
  unsigned char wire[RANDOM_REQUEST_BYTES];
  RandomRequestEncode(&request, wire);
  OVERLAPPED overlapped = OverlappedWith(event);
  int result = HAVLO_OK;
  DWORD bytes = 0;
  if (!WriteFile(mailslot, wire, sizeof wire, &bytes, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return HAVLO_E_SYSTEM;
    if (!OperationAwait(event, &overlapped, Remaining(deadline))) {
      CancelIoEx(mailslot, &overlapped);
    }
    if (!GetOverlappedResult(mailslot, &overlapped, &bytes, TRUE)) {
      return GetLastError() == ERROR_OPERATION_ABORTED ? HAVLO_E_TIMEOUT : HAVLO_E_SYSTEM;
    }
  }
  *written = 1;
  if (bytes != sizeof wire) {
    SetLastError(ERROR_WRITE_FAULT);
    result = HAVLO_E_SYSTEM;
  }
  return result;
}

// ---- The answer

// One request on its way: its reply pipe, what is known of the service
// that holds it, and its place among the requests of this process.
struct Request {
  HANDLE event;  // of every wait of the request
  HANDLE readEnd;
  HANDLE writeEnd;  // null once closed
  ServiceHolder holder;
  LONG writtenBefore;  // RequestsWritten before its write began
  LONG sequence;       // RequestsWritten after it, 0 while not written
};

// Looks whether the service can still answer: HAVLO_OK, HAVLO_E_NOT_RUNNING
// or kAskAgain. Before the first byte the request may have been lost with
// a mailslot; after it, the service's duplicate is what keeps the pipe
// whole.
int ServiceLook(Request *request) {
  if (ServiceGone()) return HAVLO_E_NOT_RUNNING;
  if (request->writeEnd == nullptr) return HAVLO_OK;
  return ServiceHolderLook(&request->holder);
}

// Waits for the overlapped read to complete, looking every kServiceLookMs
// whether the service is still there. HAVLO_OK once it completed (its
// result is then to be had without waiting); otherwise the look's result
// or HAVLO_E_TIMEOUT, with the read cancelled and over.
int ReadAwait(Request *request, OVERLAPPED *overlapped, const Deadline *deadline) {
  for (;;) {
    DWORD left = Remaining(deadline);
    DWORD slice = left < kServiceLookMs ? left : kServiceLookMs;
    if (OperationAwait(request->event, overlapped, slice)) return HAVLO_OK;
    int result = ServiceLook(request);
    if (result == HAVLO_OK && Remaining(deadline) == 0) result = HAVLO_E_TIMEOUT;
    if (result != HAVLO_OK) {
      CancelIoEx(request->readEnd, overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(request->readEnd, overlapped, &ignored, TRUE);
      return result;
    }
  }
}

// Reads exactly count bytes from the reply pipe's read end, closing the
// write end once the first is in when no further request is to name it
// (last). A pipe that breaks after that was given up by the service:
// HAVLO_E_NOT_RUNNING when it has gone, else HAVLO_E_SYSTEM with
// ERROR_BROKEN_PIPE.
int ReplyReceive(Request *request, unsigned char *buffer, DWORD count, int last,
                 const Deadline *deadline) {
  int result = HAVLO_OK;
  DWORD have = 0;
  while (result == HAVLO_OK && have < count) {
    OVERLAPPED overlapped = OverlappedWith(request->event);
    DWORD got = 0;
    if (!ReadFile(request->readEnd, buffer + have, count - have, &got, &overlapped)) {
      if (GetLastError() == ERROR_IO_PENDING) {
        result = ReadAwait(request, &overlapped, deadline);
        if (result != HAVLO_OK) break;
        if (!GetOverlappedResult(request->readEnd, &overlapped, &got, FALSE)) result = HAVLO_E_SYSTEM;
      } else {
        result = HAVLO_E_SYSTEM;
      }
      if (result == HAVLO_E_SYSTEM) {
        if (GetLastError() == ERROR_BROKEN_PIPE && ServiceGone()) result = HAVLO_E_NOT_RUNNING;
        break;
      }
    }
    assert(got <= count - have);
    have += got;
    if (have > 0 && last && request->writeEnd != nullptr) {
      // The service wrote, so it holds a duplicate: the request can no
      // longer reach this handle's value.
      CloseHandle(request->writeEnd);
      request->writeEnd = nullptr;
    }
  }
  return result;
}

// Writes one request for count bytes into the request's reply pipe.
int RequestSend(Request *request, DWORD count, const Deadline *deadline) {
  HANDLE mailslot = INVALID_HANDLE_VALUE;
  int result = MailslotOpen(deadline, &mailslot);
  if (result != HAVLO_OK) return result;
  int written = 0;
  result = RequestWrite(mailslot, request->event, (int32_t)count, request->writeEnd, deadline,
                        &written);
  if (written) request->sequence = InterlockedIncrement(&RequestsWritten);
  // Held open, the handle would keep the mailslot's name alive after the
  // service has gone, and a waiting call could not see it go.
  DWORD code = GetLastError();
  CloseHandle(mailslot);
  SetLastError(code);
  return result;
}

// Asks for count bytes into a reply pipe of the request's own, in requests
// of at most kRequestMaxBytes, each written once the one before has been
// answered, and waits for them: a result of HavloRandomBytes, or kAskAgain
// with the request still open for the caller to give up on. askNow: the
// service's id is read before the request even when one was seen before.
int RequestAnswer(Request *request, int askNow, unsigned char *buffer, DWORD count,
                  const Deadline *deadline) {
  request->event = EventTake();
  if (request->event == nullptr) return HAVLO_E_SYSTEM;
  int result = ReplyPipeOpen(&request->readEnd, &request->writeEnd);
  if (result != HAVLO_OK) return result;
  request->holder = ServiceHolderBeforeRequest(askNow);
  request->writtenBefore = InterlockedCompareExchange(&RequestsWritten, 0, 0);
  for (DWORD have = 0; result == HAVLO_OK && have < count;) {
    DWORD piece = count - have < kRequestMaxBytes ? count - have : kRequestMaxBytes;
    result = RequestSend(request, piece, deadline);
    if (result != HAVLO_OK) break;
    result = ReplyReceive(request, buffer + have, piece, have + piece == count, deadline);
    have += piece;
  }
  return result;
}

// Ends the request with the call's result: the read end closed (a service
// that comes to a request given up on finds no reader), the write end kept
// while the service may still come to the request, the handles kept for
// earlier requests closed once this one has shown that those are over.
void RequestEnd(Request *request, int result) {
  DWORD code = GetLastError();
  EventGive(request->event);
  if (request->readEnd != nullptr) CloseHandle(request->readEnd);
  if (request->writeEnd != nullptr) {
    if (request->sequence != 0 && result != HAVLO_OK) {
      LeftoverKeep(request->writeEnd, request->sequence);
    } else {
      CloseHandle(request->writeEnd);
    }
  }
  // Answered, or lost with the mailslot: so is every request whose write
  // was over before this one began.
  if (result == HAVLO_OK || result == HAVLO_E_NOT_RUNNING) LeftoversRelease(request->writtenBefore);
  SetLastError(code);
}

}  // namespace

// ---- The call

/* see havlo.h */
extern "C" HAVLO_API int HAVLO_CALL HavloRandomBytes(void *buffer, unsigned long count,
                                                     unsigned long timeoutMs) {
  if (count == 0) return HAVLO_OK;
  if (buffer == nullptr || count > HAVLO_MAX_BYTES) return HAVLO_E_ARGUMENT;
  Deadline deadline = {GetTickCount(), timeoutMs};
  int result = kAskAgain;
  // Asked again at most once: the second request starts from an id read
  // just before it.
  for (int round = 0; round < 2 && result == kAskAgain; round++) {
    Request request = {nullptr, nullptr, nullptr, {0, 0, 0}, 0, 0};
    result = RequestAnswer(&request, round > 0, (unsigned char *)buffer, count, &deadline);
    RequestEnd(&request, result);
  }
  // The second request was asked with an id read just before it.
  assert(result != kAskAgain);
  return result;
}

/* see havlo.h */
extern "C" HAVLO_API const char *HAVLO_CALL HavloResultText(int result) {
  switch (result) {
    case HAVLO_OK: return "success";
    case HAVLO_E_ARGUMENT: return "invalid argument";
    case HAVLO_E_NOT_RUNNING: return "the havlo service is not installed or not running";
    case HAVLO_E_TIMEOUT:
      return "no random bytes within the time-out: the havlo service dropped the request or "
             "is still gathering entropy";
    case HAVLO_E_SYSTEM: return "a system call failed";
    case HAVLO_E_SELF_TEST: return "the client's random generator failed its self-test";
    case HAVLO_E_RESEED_OVERDUE:
      return "the client's random generator was not reseeded in time: the havlo service did "
             "not answer";
    default: return "unknown result";
  }
}
