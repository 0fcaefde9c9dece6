// The protocol's floor beside the library, under Wine: a round trip that
// does only the steps no implementation of the protocol can leave out,
// interleaved with HavloRandomBytes calls against the service. Needs the
// service "havlo" running with a full reservoir (scripts/bench fills it).
//
//   floor_bench trips COUNT
//     Starts the floor's server (this program, "serve") on a mailslot of
//     its own, then COUNT rounds, each one floor trip and one 32-byte
//     HavloRandomBytes call, the order alternating; prints one line per
//     round, "floor_ms library_ms".
//   floor_bench serve NAME
//     The floor's server on mailslot NAME: for each 16-byte request the
//     mailslot read, the open of the process, the duplicate of its handle,
//     one write of the count asked for, and two closes; a request for 0
//     bytes ends it.
//
// The client's steps: create the reply pipe, open its write end, open the
// mailslot, write the 16 bytes, close it, read the 32 bytes, close both
// ends.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/bench_service.h"
#include "protocol/havlo_protocol.h"

namespace {

const DWORD kFloorBytes = 32;
const DWORD kServerStartMs = 10000;

int Fail(const char *what) {
  fprintf(stderr, "floor_bench: %s (error %lu)\n", what, GetLastError());
  return 1;
}

int Serve(const char *name) {
  HANDLE mailslot = CreateMailslotA(name, RANDOM_REQUEST_BYTES, MAILSLOT_WAIT_FOREVER, nullptr);
  if (mailslot == INVALID_HANDLE_VALUE) return Fail("CreateMailslot");
  unsigned char wire[RANDOM_REQUEST_BYTES];
  unsigned char bytes[kFloorBytes] = {};
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(mailslot, wire, sizeof wire, &got, nullptr) || got != sizeof wire) continue;
    RandomRequest request;
    RandomRequestDecode(wire, &request);
    if (request.nBytes <= 0) break;
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, request.dwProcessId);
    if (process == nullptr) continue;
    HANDLE pipe = nullptr;
    if (DuplicateHandle(process, (HANDLE)(UINT_PTR)request.hPipe, GetCurrentProcess(), &pipe,
                        FILE_WRITE_DATA, FALSE, 0)) {
      DWORD written = 0;
      DWORD count = (DWORD)request.nBytes < kFloorBytes ? (DWORD)request.nBytes : kFloorBytes;
      WriteFile(pipe, bytes, count, &written, nullptr);
      CloseHandle(pipe);
    }
    CloseHandle(process);
  }
  CloseHandle(mailslot);
  return 0;
}

// Writes one request for count bytes into pipe to the mailslot name.
int FloorRequest(const char *name, int32_t count, HANDLE pipe) {
  HANDLE mailslot = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mailslot == INVALID_HANDLE_VALUE) return 0;
  RandomRequest request = {RANDOM_REQUEST_SEND_BYTES, count, GetCurrentProcessId(),
                           (uint32_t)(UINT_PTR)pipe};
  unsigned char wire[RANDOM_REQUEST_BYTES];
  RandomRequestEncode(&request, wire);
  DWORD written = 0;
  BOOL sent = WriteFile(mailslot, wire, sizeof wire, &written, nullptr);
  CloseHandle(mailslot);
  return sent && written == sizeof wire;
}

// One floor round trip through a reply pipe of its own, as the library
// makes one: 1 when the 32 bytes came.
int FloorTrip(const char *name) {
  static LONG serial = 0;
  char pipeName[64];
  snprintf(pipeName, sizeof pipeName, "\\\\.\\pipe\\havlo-floor-%lu-%ld",
           (unsigned long)GetCurrentProcessId(), (long)InterlockedIncrement(&serial));
  HANDLE readEnd = CreateNamedPipeA(pipeName, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                    0, 65536, 0, nullptr);
  if (readEnd == INVALID_HANDLE_VALUE) return 0;
  HANDLE writeEnd = CreateFileA(pipeName, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (writeEnd == INVALID_HANDLE_VALUE) {
    CloseHandle(readEnd);
    return 0;
  }
  int ok = FloorRequest(name, (int32_t)kFloorBytes, writeEnd);
  unsigned char bytes[kFloorBytes];
  DWORD have = 0;
  while (ok && have < kFloorBytes) {
    DWORD got = 0;
    ok = ReadFile(readEnd, bytes + have, kFloorBytes - have, &got, nullptr);
    have += got;
  }
  CloseHandle(writeEnd);
  CloseHandle(readEnd);
  return ok;
}

int Trips(int count) {
  char name[64];
  snprintf(name, sizeof name, "\\\\.\\mailslot\\havlo-floor-%lu",
           (unsigned long)GetCurrentProcessId());
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, sizeof program);
  char command[MAX_PATH + 96];
  snprintf(command, sizeof command, "\"%s\" serve %s", program, name);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION server;
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &server)) {
    return Fail("CreateProcess");
  }
  CloseHandle(server.hThread);
  DWORD started = GetTickCount();
  while (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES &&
         GetTickCount() - started < kServerStartMs) {
    Sleep(1);
  }
  unsigned char bytes[kFloorBytes];
  int failed = 0;
  for (int round = 0; round < count && !failed; round++) {
    double floorMs = 0, libraryMs = 0;
    for (int step = 0; step < 2; step++) {
      int floorNow = (step == 0) == (round % 2 == 0);
      double start = NowMs();
      int ok = floorNow ? FloorTrip(name)
                        : HavloRandomBytes(bytes, sizeof bytes, BENCH_REQUEST_TIMEOUT_MS) ==
                              HAVLO_OK;
      double spent = NowMs() - start;
      if (!ok) failed = Fail(floorNow ? "floor trip" : "HavloRandomBytes");
      *(floorNow ? &floorMs : &libraryMs) = spent;
    }
    if (!failed) printf("%.3f %.3f\n", floorMs, libraryMs);
  }
  HANDLE none = nullptr;
  FloorRequest(name, 0, none);
  WaitForSingleObject(server.hProcess, kServerStartMs);
  CloseHandle(server.hProcess);
  return failed;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc == 3 && strcmp(argv[1], "trips") == 0) return Trips(atoi(argv[2]));
  if (argc == 3 && strcmp(argv[1], "serve") == 0) return Serve(argv[2]);
  fprintf(stderr, "usage: floor_bench trips COUNT | serve NAME\n");
  return 2;
}
