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
#include "tests/support/bounds.h"
#include "tests/support/service_end.h"
#include "tests/support/stand_in_service.h"

namespace {

struct StandIn {
  HANDLE mailslot;
  unsigned char answer[HAVLO_SEED_BYTES];
  int32_t count;  // what the request must ask for, at most sizeof answer
  RandomRequest request;
  BOOL answered;
};

// Reads one request and writes the answer into the named pipe, as the
// service does: the client's process opened for PROCESS_DUP_HANDLE, the
// handle duplicated, a synchronous write.
DWORD WINAPI Serve(LPVOID parameter) {
  StandIn *standIn = (StandIn *)parameter;
  if (!StandInTake(standIn->mailslot, &standIn->request)) return 1;
  standIn->answered = standIn->request.nBytes == standIn->count &&
                      StandInAnswer(standIn->request, standIn->answer);
  return 0;
}

// The service of the 64-bit prefix (which the installer tests run) is
// ended first, whatever a test before left running: these cases need the
// service's mailslot name free.
class ClientX64 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(1, TestServiceEnd()) << "the service still runs"; }
};

TEST_F(ClientX64, FailsAtOnceWithoutTheServiceAndChecksItsArguments) {
  unsigned char bytes[8];
  DWORD started = GetTickCount();
  EXPECT_EQ(HAVLO_E_NOT_RUNNING, HavloRandomBytes(bytes, sizeof bytes, 60000));
  EXPECT_LT(GetTickCount() - started, TEST_SETTLE_MS) << "it waited for the time-out";
  EXPECT_EQ(HAVLO_E_ARGUMENT, HavloRandomBytes(nullptr, 1, 0));
  unsigned char untouched = 0x5A;
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(&untouched, 0, 0));
  EXPECT_EQ(0x5A, untouched);
  EXPECT_STREQ("success", HavloResultText(HAVLO_OK));
}

TEST_F(ClientX64, GetsExactlyTheBytesWrittenIntoThePipeItsRequestNames) {
  StandIn standIn = {};
  standIn.count = 32;
  standIn.mailslot = StandInOpen();
  ASSERT_NE(INVALID_HANDLE_VALUE, standIn.mailslot) << GetLastError();
  for (unsigned i = 0; i < sizeof standIn.answer; i++) {
    standIn.answer[i] = (unsigned char)(7 * i + 1);
  }
  HANDLE server = CreateThread(nullptr, 0, Serve, &standIn, 0, nullptr);
  ASSERT_NE(nullptr, server);

  unsigned char bytes[40];
  memset(bytes, 0xA5, sizeof bytes);
  EXPECT_EQ(HAVLO_OK, HavloRandomBytes(bytes, 32, TEST_SETTLE_MS));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server, TEST_SETTLE_MS));
  CloseHandle(server);
  CloseHandle(standIn.mailslot);

  EXPECT_TRUE(standIn.answered);
  EXPECT_EQ(RANDOM_REQUEST_SEND_BYTES, standIn.request.dwType);
  EXPECT_EQ(32, standIn.request.nBytes);
  EXPECT_EQ(GetCurrentProcessId(), standIn.request.dwProcessId);
  EXPECT_EQ(0, memcmp(bytes, standIn.answer, 32));
  for (int k = 32; k < 40; k++) EXPECT_EQ(0xA5, bytes[k]) << "overrun at " << k;
}

// The seeded call's first call asks the stand-in for the seed; later ones
// ask nothing of a service that has gone.
TEST_F(ClientX64, SeededBytesComeFromAGeneratorThatTheServiceSeeds) {
  unsigned char bytes[64], more[64];
  EXPECT_EQ(HAVLO_E_NOT_RUNNING, HavloSeededRandomBytes(bytes, sizeof bytes, 60000));
  StandIn standIn = {};
  standIn.count = HAVLO_SEED_BYTES;
  standIn.mailslot = StandInOpen();
  ASSERT_NE(INVALID_HANDLE_VALUE, standIn.mailslot) << GetLastError();
  for (unsigned i = 0; i < sizeof standIn.answer; i++) standIn.answer[i] = (unsigned char)(5 * i + 3);
  HANDLE server = CreateThread(nullptr, 0, Serve, &standIn, 0, nullptr);
  ASSERT_NE(nullptr, server);
  EXPECT_EQ(HAVLO_OK, HavloSeededRandomBytes(bytes, sizeof bytes, TEST_SETTLE_MS));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server, TEST_SETTLE_MS));
  CloseHandle(server);
  CloseHandle(standIn.mailslot);
  EXPECT_TRUE(standIn.answered);
  EXPECT_NE(0, memcmp(bytes, standIn.answer, sizeof standIn.answer)) << "the seed itself came out";

  EXPECT_EQ(HAVLO_OK, HavloSeededRandomBytes(more, sizeof more, 0));
  EXPECT_NE(0, memcmp(bytes, more, sizeof more));
  EXPECT_STREQ("the client's random generator failed its self-test", HavloResultText(HAVLO_E_SELF_TEST));
}

}  // namespace
