/* see stand_in_service.h */
#include "tests/support/stand_in_service.h"

#include <vector>

#include "tests/support/bounds.h"
#include "tests/support/wait.h"

HANDLE StandInOpen(void) {
  HANDLE mailslot = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  // Only a name still in use is worth another try; any other error ends the wait at once.
  WaitUntil([&] {
    mailslot = CreateMailslotA(MAILSLOT_NAME, 0, TEST_SETTLE_MS, nullptr);
    error = GetLastError();
    return mailslot != INVALID_HANDLE_VALUE || error != ERROR_ALREADY_EXISTS;
  });
  // The calls made since the failure may have changed the last error, so the saved one is put back
  // for the caller's GetLastError.
  if (mailslot == INVALID_HANDLE_VALUE) SetLastError(error);
  return mailslot;
}

int StandInTake(HANDLE mailslot, RandomRequest *request) {
  unsigned char wire[RANDOM_REQUEST_BYTES];
  DWORD got = 0;
  // A message of any other length is refused: a shorter one by the count, a longer one because
  // ReadFile fails when a mailslot message exceeds the buffer.
  if (!ReadFile(mailslot, wire, sizeof wire, &got, nullptr) || got != sizeof wire) return 0;
  RandomRequestDecode(wire, request);
  return 1;
}

HANDLE StandInDuplicate(const RandomRequest &request) {
  HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, request.dwProcessId);
  if (process == nullptr) return nullptr;
  HANDLE duplicate = nullptr;
  // The handle's value means something only in the requesting process, which is therefore the
  // source here.
  if (!DuplicateHandle(process, (HANDLE)(UINT_PTR)request.hPipe, GetCurrentProcess(), &duplicate,
                       0, FALSE, DUPLICATE_SAME_ACCESS)) {
    duplicate = nullptr;
  }
  CloseHandle(process);
  return duplicate;
}

int StandInWrite(HANDLE pipe, DWORD count, const unsigned char *bytes) {
  // Declared outside the branch because bytes points into it until the write is done.
  std::vector<unsigned char> filler;
  if (bytes == nullptr) {
    filler.assign(count, 0x5A);
    bytes = filler.data();
  }
  DWORD written = 0;
  return WriteFile(pipe, bytes, count, &written, nullptr) && written == count;
}

int StandInAnswer(const RandomRequest &request, const unsigned char *bytes) {
  HANDLE pipe = StandInDuplicate(request);
  if (pipe == nullptr) return 0;
  // The type is checked first, so nothing is written into a handle that is not a pipe. If given,
  // bytes must hold at least nBytes.
  int answered = GetFileType(pipe) == FILE_TYPE_PIPE &&
                 StandInWrite(pipe, (DWORD)request.nBytes, bytes);
  CloseHandle(pipe);
  return answered;
}
