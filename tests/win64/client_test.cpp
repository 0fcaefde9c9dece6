// The x64 client library against a stand-in for the service: this test
// holds a mailslot of the service's name, reads the request the library
// writes and answers it as the service does, through a duplicate of the
// pipe handle the request names. The request's handle field is 32 bits
// wide; a 64-bit process's handle values fit in it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include "client/havlo.h"
#include "protocol/havlo_protocol.h"

namespace {

// Generous bound for what the stand-in waits for.
const DWORD kSettleMs = 30000;

struct StandIn {
  HANDLE mailslot;
  unsigned char answer[32];
  RandomRequest request;
  BOOL answered;
};

// Reads one request and writes the answer into the named pipe, as the
// service does: the client's process opened for PROCESS_DUP_HANDLE, the
// handle duplicated, a synchronous write.
DWORD WINAPI Serve(LPVOID parameter) {
  StandIn *standIn = (StandIn *)parameter;
  unsigned char wire[RANDOM_REQUEST_BYTES];
  DWORD got = 0;
  if (!ReadFile(standIn->mailslot, wire, sizeof wire, &got, nullptr) || got != sizeof wire) {
    return 1;
  }
  RandomRequestDecode(wire, &standIn->request);
  HANDLE client = OpenProcess(PROCESS_DUP_HANDLE, FALSE, standIn->request.dwProcessId);
  if (!client) return 1;
  HANDLE pipe = nullptr;
  if (DuplicateHandle(client, (HANDLE)(UINT_PTR)standIn->request.hPipe, GetCurrentProcess(),
                      &pipe, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    DWORD written = 0;
    standIn->answered = GetFileType(pipe) == FILE_TYPE_PIPE &&
                        WriteFile(pipe, standIn->answer, sizeof standIn->answer, &written,
                                  nullptr) &&
                        written == sizeof standIn->answer;
    CloseHandle(pipe);
  }
  CloseHandle(client);
  return 0;
}

TEST(ClientX64, FailsAtOnceWithoutTheServiceAndChecksItsArguments) {
  unsigned char bytes[8];
  DWORD started = GetTickCount();
  EXPECT_EQ(HAVLO_E_NOT_RUNNING, HavloRandomBytes(bytes, sizeof bytes, 60000));
  EXPECT_LT(GetTickCount() - started, kSettleMs) << "it waited for the time-out";
  EXPECT_EQ(HAVLO_E_ARGUMENT, HavloRandomBytes(nullptr, 1, 0));
  unsigned char untouched = 0x5A;
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(&untouched, 0, 0));
  EXPECT_EQ(0x5A, untouched);
  EXPECT_STREQ("success", HavloResultText(HAVLO_OK));
}

TEST(ClientX64, GetsExactlyTheBytesWrittenIntoThePipeItsRequestNames) {
  StandIn standIn = {};
  standIn.mailslot = CreateMailslotA(MAILSLOT_NAME, RANDOM_REQUEST_BYTES, kSettleMs, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, standIn.mailslot) << GetLastError();
  for (unsigned i = 0; i < sizeof standIn.answer; i++) {
    standIn.answer[i] = (unsigned char)(7 * i + 1);
  }
  HANDLE server = CreateThread(nullptr, 0, Serve, &standIn, 0, nullptr);
  ASSERT_NE(nullptr, server);

  unsigned char bytes[40];
  memset(bytes, 0xA5, sizeof bytes);
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(bytes, 32, kSettleMs));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server, kSettleMs));
  CloseHandle(server);
  CloseHandle(standIn.mailslot);

  EXPECT_TRUE(standIn.answered);
  EXPECT_EQ(RANDOM_REQUEST_SEND_BYTES, standIn.request.dwType);
  EXPECT_EQ(32, standIn.request.nBytes);
  EXPECT_EQ(GetCurrentProcessId(), standIn.request.dwProcessId);
  EXPECT_EQ(0, memcmp(bytes, standIn.answer, 32));
  for (int k = 32; k < 40; k++) EXPECT_EQ(0xA5, bytes[k]) << "overrun at " << k;
}

}  // namespace
