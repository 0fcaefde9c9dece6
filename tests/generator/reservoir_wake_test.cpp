// A reader that waits while blocks arrive one at a time, with its re-check
// put off past the test's bound: every append must wake the reader itself,
// also one made while the reader is kept from its wait.
#include "generator_fixture.h"
#include "tests/support/wait.h"

namespace {

const int kBlocks = 8;

// Each block is appended once the reader waits for it: the demand event is
// set and the lock, which the reader releases only in its wait, is ours.
// For every second block the reader is suspended around the append, as a
// thread that a kernel-mode call or a debugger holds outside its wait.
TEST_F(GeneratorTest, AReaderWokenByEachAppendGetsBlocksThatArriveOneAtATime) {
  // A re-check after the test's bound must not hide a missed wake-up.
  ReservoirRecheckSet(60000);
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  HANDLE demand = ReservoirDemandEvent();
  ASSERT_NE(demand, nullptr);
  PendingRead read;
  StartRead(&read, kBlocks * 8);
  Bytes expected;
  for (int block = 0; block < kBlocks; block++) {
    ASSERT_EQ(WaitForSingleObject(demand, 20000), (DWORD)WAIT_OBJECT_0) << "block " << block;
    Bytes bytes(8, (unsigned char)(block + 1));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    GeneratorLockTake();
    bool suspend = block % 2 == 1;
    if (suspend) {
      ASSERT_NE(SuspendThread(read.thread), (DWORD)-1);
    }
    ReservoirAppend(bytes.data(), 8);
    GeneratorLockRelease();
    if (suspend) ResumeThread(read.thread);
    // Taken by the reader before the next block comes, within a bound far
    // below the re-check: only the append's wake-up can have woken it.
    ASSERT_TRUE(WaitUntil([] {
      GeneratorLockTake();
      int32_t held = ReservoirHeldBytes();
      GeneratorLockRelease();
      return held == 0;
    })) << "the reader did not wake for block " << block;
  }
  ASSERT_TRUE(FinishRead(&read)) << "the reader lost a wake-up";
  EXPECT_EQ(read.got, expected);
}

}  // namespace
