// The client library. See havlo.h.
//
// One request: a reply pipe of the call's own (a named pipe whose read end
// is overlapped, so that the call can wait for its bytes and for its
// deadline at once), a RandomRequest naming this process and the pipe's
// write end written into the service's mailslot, the mailslot handle
// closed at once, then exactly the requested count read from the read end.
//
// Sections: time; handles kept for requests given up on; the reply pipe;
// the mailslot; the call.
#include "client/havlo.h"

#include <windows.h>
#include <assert.h>
#include <stdio.h>

#include "service/random_request.h"

namespace {

// How often a call that waits looks whether the service is still there.
const DWORD kServiceLookMs = 250;
// How long a call waits before it tries again to open a mailslot that
// another client holds open without sharing it.
const DWORD kSharingRetryMs = 10;
const DWORD kReplyPipeBytes = 65536;
const int kReplyPipeAttempts = 8;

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

// ---- Handles kept for requests given up on
//
// The service duplicates the handle that a request names whenever it
// comes to the request, however late. A call that gives up keeps its
// write end open, so that the value cannot be handed out again to the
// application meanwhile. The service answers in the order of the
// mailslot; once a request written after a kept one has been answered,
// the kept one is over and its handle may go.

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
// given count of written requests, or all of them.
void LeftoversRelease(LONG writtenBefore, int all) {
  AcquireSRWLockExclusive(&LeftoverLock);
  size_t kept = 0;
  for (size_t i = 0; i < LeftoverCount; i++) {
    // Counted around the wrap of the counter.
    LONG after = (LONG)((ULONG)Leftovers[i].sequence - (ULONG)writtenBefore);
    if (all || after <= 0) {
      CloseHandle(Leftovers[i].writeEnd);
    } else {
      Leftovers[kept++] = Leftovers[i];
    }
  }
  LeftoverCount = kept;
  ReleaseSRWLockExclusive(&LeftoverLock);
}

// ---- The reply pipe

volatile LONG ReplyPipeSerial = 0;

// A byte pipe for one reply: the read end overlapped, the write end a
// plain handle as the service expects, the only instance of its name
// (another process cannot take its place or connect to it). HAVLO_OK or
// HAVLO_E_SYSTEM with the last error set.
int ReplyPipeOpen(HANDLE *readEnd, HANDLE *writeEnd) {
  DWORD code = ERROR_PIPE_BUSY;
  for (int attempt = 0; attempt < kReplyPipeAttempts; attempt++) {
    char name[64];
    snprintf(name, sizeof name, "\\\\.\\pipe\\havlo-reply-%lu-%lu",
             (unsigned long)GetCurrentProcessId(),
             (unsigned long)InterlockedIncrement(&ReplyPipeSerial));
    HANDLE read = CreateNamedPipeA(
        name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        kReplyPipeBytes, 0, nullptr);
    if (read == INVALID_HANDLE_VALUE) {
      // The name is taken: try the next.
      code = GetLastError();
      if (code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY) continue;
      return HAVLO_E_SYSTEM;
    }
    HANDLE write = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Waits for the overlapped operation on file to complete, looking every
// kServiceLookMs whether the service is still there. HAVLO_OK once it
// completed (its result is then to be had without waiting); otherwise
// HAVLO_E_NOT_RUNNING or HAVLO_E_TIMEOUT, with the operation cancelled
// and over.
int ServiceGone(void);

int OverlappedAwait(HANDLE file, OVERLAPPED *overlapped, const Deadline *deadline) {
  for (;;) {
    DWORD left = Remaining(deadline);
    DWORD slice = left < kServiceLookMs ? left : kServiceLookMs;
    if (WaitForSingleObject(overlapped->hEvent, slice) == WAIT_OBJECT_0) return HAVLO_OK;
    int result = HAVLO_OK;
    if (ServiceGone()) {
      result = HAVLO_E_NOT_RUNNING;
    } else if (Remaining(deadline) == 0) {
      result = HAVLO_E_TIMEOUT;
    }
    if (result != HAVLO_OK) {
      CancelIoEx(file, overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(file, overlapped, &ignored, TRUE);
      return result;
    }
  }
}

// Reads exactly count bytes from the reply pipe's read end.
int ReplyReceive(HANDLE readEnd, unsigned char *buffer, DWORD count, const Deadline *deadline) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return HAVLO_E_SYSTEM;
  int result = HAVLO_OK;
  DWORD have = 0;
  while (result == HAVLO_OK && have < count) {
    HANDLE event = overlapped.hEvent;
    ZeroMemory(&overlapped, sizeof overlapped);
    overlapped.hEvent = event;
    ResetEvent(event);
    DWORD got = 0;
    if (!ReadFile(readEnd, buffer + have, count - have, &got, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        result = HAVLO_E_SYSTEM;
        break;
      }
      result = OverlappedAwait(readEnd, &overlapped, deadline);
      if (result != HAVLO_OK) break;
      if (!GetOverlappedResult(readEnd, &overlapped, &got, FALSE)) {
        result = HAVLO_E_SYSTEM;
        break;
      }
    }
    assert(got <= count - have);
    have += got;
  }
  DWORD code = GetLastError();
  CloseHandle(overlapped.hEvent);
  SetLastError(code);
  return result;
}

// ---- The mailslot

// 1 when the service's mailslot no longer exists. The look holds no
// access, so it never stands in another client's way.
int ServiceGone(void) {
  HANDLE look = CreateFileA(MAILSLOT_NAME, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    CloseHandle(look);
    return 0;
  }
  DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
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

// Writes the request as one message. A full mailslot makes the write wait;
// at the deadline it is cancelled. *written tells whether the message
// went in (and the service may yet act on it).
int RequestWrite(HANDLE mailslot, int32_t count, HANDLE writeEnd, const Deadline *deadline,
                 int *written) {
  *written = 0;
  RandomRequest request = {RANDOM_REQUEST_SEND_BYTES, count, GetCurrentProcessId(),
                           (uint32_t)(UINT_PTR)writeEnd};
  unsigned char wire[RANDOM_REQUEST_BYTES];
  RandomRequestEncode(&request, wire);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return HAVLO_E_SYSTEM;
  int result = HAVLO_OK;
  DWORD bytes = 0;
  if (!WriteFile(mailslot, wire, sizeof wire, &bytes, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) {
      result = HAVLO_E_SYSTEM;
    } else {
      if (WaitForSingleObject(overlapped.hEvent, Remaining(deadline)) != WAIT_OBJECT_0) {
        CancelIoEx(mailslot, &overlapped);
      }
      if (!GetOverlappedResult(mailslot, &overlapped, &bytes, TRUE)) {
        result = GetLastError() == ERROR_OPERATION_ABORTED ? HAVLO_E_TIMEOUT : HAVLO_E_SYSTEM;
      }
    }
  }
  if (result == HAVLO_OK) {
    *written = 1;
    if (bytes != sizeof wire) {
      SetLastError(ERROR_WRITE_FAULT);
      result = HAVLO_E_SYSTEM;
    }
  }
  DWORD code = GetLastError();
  CloseHandle(overlapped.hEvent);
  SetLastError(code);
  return result;
}

}  // namespace

// ---- The call

/* see havlo.h */
extern "C" HAVLO_API int HAVLO_CALL HavloRandomBytes(void *buffer, unsigned long count,
                                                     unsigned long timeoutMs) {
  if (count == 0) return HAVLO_OK;
  if (buffer == nullptr || count > HAVLO_MAX_BYTES) return HAVLO_E_ARGUMENT;
  Deadline deadline = {GetTickCount(), timeoutMs};

  HANDLE readEnd = nullptr, writeEnd = nullptr;
  int result = ReplyPipeOpen(&readEnd, &writeEnd);
  if (result != HAVLO_OK) return result;
  HANDLE mailslot = INVALID_HANDLE_VALUE;
  result = MailslotOpen(&deadline, &mailslot);
  LONG writtenBefore = InterlockedCompareExchange(&RequestsWritten, 0, 0);
  LONG sequence = 0;
  int written = 0;
  if (result == HAVLO_OK) {
    result = RequestWrite(mailslot, (int32_t)count, writeEnd, &deadline, &written);
    if (written) sequence = InterlockedIncrement(&RequestsWritten);
    // Held open, the handle would keep the mailslot's name alive after the
    // service has gone, and a waiting call could not see it go.
    DWORD code = GetLastError();
    CloseHandle(mailslot);
    SetLastError(code);
  }
  if (result == HAVLO_OK) {
    result = ReplyReceive(readEnd, (unsigned char *)buffer, count, &deadline);
  }

  DWORD code = GetLastError();
  CloseHandle(readEnd);
  if (written && result != HAVLO_OK) {
    LeftoverKeep(writeEnd, sequence);
  } else {
    CloseHandle(writeEnd);
  }
  if (result == HAVLO_OK) {
    LeftoversRelease(writtenBefore, 0);
  } else if (result == HAVLO_E_NOT_RUNNING) {
    // The mailslot is gone, and with it every request still queued in it.
    LeftoversRelease(0, 1);
  }
  SetLastError(code);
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
    default: return "unknown result";
  }
}
