// A small client of the service for the request-path tests, one way of
// using (or misusing) the mailslot per command. It reports on standard
// output, one line per step, so that the test can follow it.
//
//   request_client hold both|read
//     Opens the mailslot for writing, sharing it for reading and writing
//     or for reading only; prints "held" and keeps it open until killed.
//   request_client fill
//     Writes ignored 16-byte messages (type 2) until the mailslot's queue
//     is full (a write has to wait); prints "filled N" and ends.
//   request_client send LENGTH
//     Writes one message of LENGTH bytes (type 2 where it is long enough
//     to have one); prints "sent" and ends.
//   request_client slowread COUNT PERIOD_MS
//     Asks for COUNT bytes into a pipe with a 1-byte buffer and reads them
//     one at a time, one every PERIOD_MS; gives up when none comes for 30
//     s. Prints "got N"; exit status 0 when all came.
//   request_client abandon COUNT
//     Asks for COUNT bytes into a pipe, closes the pipe's read end at once
//     (as a call that gives up does), prints "abandoned" and keeps the
//     write end open until killed.
//   request_client connect PIPE_NAME
//     Opens the named pipe PIPE_NAME for writing, as a client of another
//     process's pipe, prints "handle N" (the handle's value) and keeps it
//     open until killed.
//   request_client large COUNT
//     Calls HavloRandomBytes for COUNT bytes without a time-out; prints
//     "sent" once the library's first request is in the mailslot, then
//     "result R" when the call returns.
//   request_client queued TIMEOUT_MS
//     Keeps the server busy writing to a reader that takes one byte every
//     250 ms (QUEUED_BUSY_BYTES asked), prints "busy" once the first byte is in,
//     then calls HavloRandomBytes for 8 bytes with the time-out (0: none)
//     and prints "result R".
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/havlo.h"
#include "protocol/havlo_protocol.h"
#include "tests/service/service_fixture.h"
#include "tests/support/bounds.h"
#include "tests/support/import_table.h"
#include "tests/support/wait.h"

namespace {

HANDLE MailslotOpen(DWORD share, DWORD flags) {
  return CreateFileA(MAILSLOT_NAME, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

void Say(const char *line) {
  printf("%s\n", line);
  fflush(stdout);
}

int Hold(const char *mode) {
  DWORD share = strcmp(mode, "read") == 0 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE mailslot = MailslotOpen(share, FILE_ATTRIBUTE_NORMAL);
  if (mailslot == INVALID_HANDLE_VALUE) {
    printf("open error %lu\n", GetLastError());
    return 1;
  }
  Say("held");
  Sleep(INFINITE);
  return 0;
}

void IgnoredMessage(unsigned char *bytes, DWORD length) {
  memset(bytes, 0xEE, length);
  if (length >= 4) Store32Le(bytes, 2);
}

int Fill(void) {
  HANDLE mailslot = MailslotOpen(FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OVERLAPPED);
  if (mailslot == INVALID_HANDLE_VALUE) return 1;
  unsigned char message[RANDOM_REQUEST_BYTES];
  IgnoredMessage(message, sizeof message);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int written = 0;
  for (;;) {
    ResetEvent(overlapped.hEvent);
    DWORD bytes = 0;
    if (WriteFile(mailslot, message, sizeof message, &bytes, &overlapped)) {
      written++;
      continue;
    }
    if (GetLastError() != ERROR_IO_PENDING) return 1;
    // Full: the write waits for room.
    CancelIoEx(mailslot, &overlapped);
    if (GetOverlappedResult(mailslot, &overlapped, &bytes, TRUE)) written++;
    break;
  }
  printf("filled %d\n", written);
  CloseHandle(mailslot);
  return 0;
}

int Send(DWORD length) {
  HANDLE mailslot = MailslotOpen(FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
  if (mailslot == INVALID_HANDLE_VALUE) return 1;
  unsigned char message[512];
  if (length > sizeof message) return 1;
  IgnoredMessage(message, length);
  DWORD written = 0;
  BOOL ok = WriteFile(mailslot, message, length, &written, nullptr);
  CloseHandle(mailslot);
  if (!ok) return 1;
  Say("sent");
  return 0;
}

// A raw request for count bytes into a new pipe with a 1-byte buffer.
HANDLE SlowPipeRequest(int32_t count, HANDLE *writeEnd) {
  HANDLE readEnd = nullptr;
  if (!CreatePipe(&readEnd, writeEnd, nullptr, 1)) return nullptr;
  RandomRequest request = {RANDOM_REQUEST_SEND_BYTES, count, GetCurrentProcessId(),
                           (uint32_t)(UINT_PTR)*writeEnd};
  unsigned char wire[RANDOM_REQUEST_BYTES];
  RandomRequestEncode(&request, wire);
  HANDLE mailslot = MailslotOpen(FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
  DWORD written = 0;
  if (mailslot == INVALID_HANDLE_VALUE || !WriteFile(mailslot, wire, sizeof wire, &written, nullptr)) {
    return nullptr;
  }
  CloseHandle(mailslot);
  return readEnd;
}

// Reads one byte once one is there, within the long bound (the bytes of a
// request come at the gathering rate); 1 if it came.
int ReadOneByte(HANDLE readEnd) {
  bool broken = false;
  bool came = WaitUntil(
      [&] {
        DWORD available = 0;
        broken = !PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
        return broken || available > 0;
      },
      TEST_LONG_MS, 5);
  if (!came || broken) return 0;
  unsigned char byte;
  DWORD got = 0;
  return ReadFile(readEnd, &byte, 1, &got, nullptr) && got == 1;
}

int SlowRead(int32_t count, DWORD periodMs) {
  HANDLE writeEnd = nullptr;
  HANDLE readEnd = SlowPipeRequest(count, &writeEnd);
  if (readEnd == nullptr) return 1;
  int32_t got = 0;
  while (got < count && ReadOneByte(readEnd)) {
    got++;
    Sleep(periodMs);
  }
  printf("got %ld\n", (long)got);
  return got == count ? 0 : 1;
}

int Abandon(int32_t count) {
  HANDLE writeEnd = nullptr;
  HANDLE readEnd = SlowPipeRequest(count, &writeEnd);
  if (readEnd == nullptr) return 1;
  CloseHandle(readEnd);
  Say("abandoned");
  Sleep(INFINITE);
  return 0;
}

int Connect(const char *name) {
  HANDLE pipe = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    printf("open error %lu\n", GetLastError());
    return 1;
  }
  printf("handle %lu\n", (unsigned long)(UINT_PTR)pipe);
  fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

// The library's WriteFile, which writes its requests into the mailslot.
typedef BOOL(WINAPI *WriteCall)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteCall LibraryWrite = nullptr;
volatile LONG RequestsSent = 0;
BOOL WINAPI WriteSayingSent(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                            LPOVERLAPPED overlapped) {
  BOOL done = LibraryWrite(file, bytes, count, written, overlapped);
  DWORD code = GetLastError();
  if (InterlockedIncrement(&RequestsSent) == 1) Say("sent");
  SetLastError(code);
  return done;
}

int Large(unsigned long count) {
  unsigned char *bytes = (unsigned char *)malloc(count);
  if (bytes == nullptr) return 1;
  LibraryWrite = (WriteCall)ReplaceImportIn(GetModuleHandleA("havlo.dll"), "kernel32.dll",
                                            "WriteFile", (void *)WriteSayingSent);
  if (LibraryWrite == nullptr) return 1;
  int result = HavloRandomBytes(bytes, count, HAVLO_WAIT_FOREVER);
  printf("result %d\n", result);
  fflush(stdout);
  free(bytes);
  return 0;
}

struct SlowReader {
  HANDLE readEnd;
  int32_t count;
};

DWORD WINAPI SlowReaderThread(LPVOID parameter) {
  SlowReader *reader = (SlowReader *)parameter;
  for (int32_t i = 1; i < reader->count && ReadOneByte(reader->readEnd); i++) Sleep(250);
  return 0;
}

int Queued(DWORD timeoutMs) {
  SlowReader reader = {nullptr, QUEUED_BUSY_BYTES};
  HANDLE writeEnd = nullptr;
  reader.readEnd = SlowPipeRequest(reader.count, &writeEnd);
  if (reader.readEnd == nullptr || !ReadOneByte(reader.readEnd)) return 1;
  HANDLE thread = CreateThread(nullptr, 0, SlowReaderThread, &reader, 0, nullptr);
  if (thread == nullptr) return 1;
  Say("busy");
  unsigned char bytes[8];
  int result = HavloRandomBytes(bytes, sizeof bytes, timeoutMs == 0 ? HAVLO_WAIT_FOREVER : timeoutMs);
  printf("result %d\n", result);
  fflush(stdout);
  // The reader thread still runs: end without waiting for it.
  ExitProcess(0);
}

}  // namespace

int main(int argc, char **argv) {
  const char *command = argc > 1 ? argv[1] : "";
  if (strcmp(command, "hold") == 0 && argc == 3) return Hold(argv[2]);
  if (strcmp(command, "fill") == 0) return Fill();
  if (strcmp(command, "send") == 0 && argc == 3) return Send((DWORD)atol(argv[2]));
  if (strcmp(command, "slowread") == 0 && argc == 4) {
    return SlowRead((int32_t)atol(argv[2]), (DWORD)atol(argv[3]));
  }
  if (strcmp(command, "abandon") == 0 && argc == 3) return Abandon((int32_t)atol(argv[2]));
  if (strcmp(command, "connect") == 0 && argc == 3) return Connect(argv[2]);
  if (strcmp(command, "large") == 0 && argc == 3) return Large(strtoul(argv[2], nullptr, 10));
  if (strcmp(command, "queued") == 0 && argc == 3) return Queued((DWORD)atol(argv[2]));
  fprintf(stderr,
          "usage: request_client hold both|read | fill | send LENGTH | "
          "slowread COUNT PERIOD_MS | abandon COUNT | connect PIPE_NAME | large COUNT | "
          "queued TIMEOUT_MS\n");
  return 2;
}
