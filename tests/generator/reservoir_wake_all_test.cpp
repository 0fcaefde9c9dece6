// Readers in their wait, with the re-check set past the test's bound: an
// append wakes every one of them, and so does the stop.
// Which readers are in their wait is seen through this program's import of
// SleepConditionVariableCS, which the generator linked into it calls.
#include "generator/generator.h"
#include "generator/reservoir.h"
#include "generator_fixture.h"
#include "tests/support/import_table.h"
#include "tests/support/wait.h"

namespace {

typedef BOOL(WINAPI *SleepCall)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD);
SleepCall RealSleep = nullptr;
volatile LONG ReadersAsleep = 0;

BOOL WINAPI CountedSleep(PCONDITION_VARIABLE condition, PCRITICAL_SECTION lock, DWORD ms) {
  InterlockedIncrement(&ReadersAsleep);
  BOOL woken = RealSleep(condition, lock, ms);
  InterlockedDecrement(&ReadersAsleep);
  return woken;
}

class ReservoirWake : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    RealSleep = (SleepCall)ReplaceImport("kernel32.dll", "SleepConditionVariableCS",
                                         (void *)CountedSleep);
    ASSERT_NE(RealSleep, nullptr);
  }
  void TearDown() override {
    if (RealSleep != nullptr) RestoreImport("kernel32.dll", (void *)CountedSleep, (void *)RealSleep);
    GeneratorTest::TearDown();
  }
  // Returns with the lock held once count readers are in their wait: they
  // released it there, and only there.
  void AwaitReadersAsleep(LONG count) {
    ASSERT_TRUE(WaitUntil([count] { return ReadersAsleep == count; })) << ReadersAsleep;
    GeneratorLockTake();
  }
};

TEST_F(ReservoirWake, OneAppendEnoughForTwoWaitingReadersWakesBoth) {
  // A re-check after the test's bound must not hide a missed wake-up.
  ReservoirRecheckSet(60000);
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  PendingRead first, second;
  StartRead(&first, 8);
  StartRead(&second, 8);
  AwaitReadersAsleep(2);
  Bytes bytes(16, 0x5A);
  ReservoirAppend(bytes.data(), (int32_t)bytes.size());
  GeneratorLockRelease();
  // Far below the re-check: only the append's wake-up can have woken them.
  EXPECT_TRUE(FinishRead(&first)) << "a reader was left asleep";
  EXPECT_TRUE(FinishRead(&second)) << "a reader was left asleep";
  EXPECT_EQ(first.got, Bytes(8, 0x5A));
  EXPECT_EQ(second.got, Bytes(8, 0x5A));
}

TEST_F(ReservoirWake, TheStopReleasesAWaitingReader) {
  ReservoirRecheckSet(60000);
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  PendingRead read;
  StartRead(&read, 8);
  AwaitReadersAsleep(1);
  GeneratorLockRelease();
  GeneratorStop();
  EXPECT_TRUE(FinishRead(&read)) << "the stop left the reader asleep";
  EXPECT_EQ(read.result, 0);
}

}  // namespace
