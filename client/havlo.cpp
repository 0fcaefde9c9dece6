// The client library. See havlo.h.
//
// One request: a pipe of the caller's own, a RandomRequest naming this
// process and the pipe's write end sent into the service's mailslot, then
// exactly the requested count read from the read end. The write end stays
// open until the bytes are in or the time-out has passed, since the
// service duplicates it whenever it comes to the request.
#include "client/havlo.h"

#include <windows.h>

#include "service/random_request.h"

namespace {

// The service's mailslot may be busy with another writer's open; a client
// without FILE_SHARE_READ would be refused.
HANDLE MailslotOpen(void) {
  return CreateFileA(MAILSLOT_NAME, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int SendRequest(HANDLE mailslot, int32_t count, HANDLE writeEnd) {
  RandomRequest request = {RANDOM_REQUEST_SEND_BYTES, count, GetCurrentProcessId(),
                           (uint32_t)(UINT_PTR)writeEnd};
  unsigned char wire[RANDOM_REQUEST_BYTES];
  RandomRequestEncode(&request, wire);
  DWORD written = 0;
  if (!WriteFile(mailslot, wire, sizeof wire, &written, nullptr)) return HAVLO_E_SYSTEM;
  return written == sizeof wire ? HAVLO_OK : HAVLO_E_SYSTEM;
}

// Reads count bytes from the pipe, taking only what is there, so that the
// wait can end at the deadline: an anonymous pipe cannot be waited on.
int ReceiveBytes(HANDLE readEnd, unsigned char *buffer, DWORD count, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  DWORD have = 0;
  while (have < count) {
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) return HAVLO_E_SYSTEM;
    if (available == 0) {
      if (timeoutMs != HAVLO_WAIT_FOREVER && GetTickCount() - started >= timeoutMs) {
        return HAVLO_E_TIMEOUT;
      }
      Sleep(1);
      continue;
    }
    DWORD wanted = count - have < available ? count - have : available;
    DWORD got = 0;
    if (!ReadFile(readEnd, buffer + have, wanted, &got, nullptr)) return HAVLO_E_SYSTEM;
    have += got;
  }
  return HAVLO_OK;
}

}  // namespace

/* see havlo.h */
extern "C" HAVLO_API int __cdecl HavloRandomBytes(void *buffer, unsigned long count,
                                                  unsigned long timeoutMs) {
  if (count == 0) return HAVLO_OK;
  if (buffer == nullptr || count > HAVLO_MAX_BYTES) return HAVLO_E_ARGUMENT;

  HANDLE mailslot = MailslotOpen();
  if (mailslot == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? HAVLO_E_NOT_RUNNING
                                                                        : HAVLO_E_SYSTEM;
  }
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  int result = HAVLO_E_SYSTEM;
  if (CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    result = SendRequest(mailslot, (int32_t)count, writeEnd);
    if (result == HAVLO_OK) {
      result = ReceiveBytes(readEnd, (unsigned char *)buffer, count, timeoutMs);
    }
    DWORD code = GetLastError();
    CloseHandle(writeEnd);
    CloseHandle(readEnd);
    SetLastError(code);
  }
  DWORD code = GetLastError();
  CloseHandle(mailslot);
  SetLastError(code);
  return result;
}

/* see havlo.h */
extern "C" HAVLO_API const char *__cdecl HavloResultText(int result) {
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
