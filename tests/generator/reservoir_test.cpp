// The reservoir's ring, and reads that wait: across blocks, before the
// generator exists, against a busy writer, and at stop.
#include "generator_fixture.h"

namespace {

Bytes Sequence(size_t n, unsigned char first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (unsigned char)(first + i);
  return b;
}

void Append(const Bytes &bytes) {
  GeneratorLockTake();
  ReservoirAppend(bytes.data(), (int32_t)bytes.size());
  GeneratorLockRelease();
}

Bytes Take(int32_t count) {
  Bytes out((size_t)count);
  GeneratorLockTake();
  out.resize((size_t)ReservoirTake(out.data(), count));
  GeneratorLockRelease();
  return out;
}

int32_t Held() {
  GeneratorLockTake();
  int32_t held = ReservoirHeldBytes();
  GeneratorLockRelease();
  return held;
}

int Full() {
  GeneratorLockTake();
  int full = ReservoirFull();
  GeneratorLockRelease();
  return full;
}

TEST_F(GeneratorTest, ThirtyOneBlocksFillTheReservoirAndLoseOneByte) {
  ASSERT_EQ(GeneratorInit(), 1);
  Bytes stream = Sequence(31 * 8);
  for (int block = 0; block < 31; block++) {
    Append(Bytes(stream.begin() + 8 * block, stream.begin() + 8 * block + 8));
    EXPECT_EQ(Full(), block == 30 ? 1 : 0) << block;
  }
  EXPECT_EQ(Held(), 247);
  Append(Sequence(8, 200));  // refused whole
  EXPECT_EQ(Held(), 247);
  EXPECT_EQ(Take(300), Bytes(stream.begin(), stream.begin() + 247));
  EXPECT_EQ(Held(), 0);
}

TEST_F(GeneratorTest, WrappedWritePositionFiveBeforeTheReadPosition) {
  ASSERT_EQ(GeneratorInit(), 1);
  Append(Sequence(240));
  EXPECT_EQ(Take(240).size(), 240u);  // both positions at 240
  Bytes unread = Sequence(243, 7);    // across the end: write position 235
  Append(unread);
  EXPECT_EQ(Held(), 243);
  Append(Sequence(8, 100));  // 4 fit, one byte stays free
  EXPECT_EQ(Held(), 247);
  EXPECT_EQ(Full(), 1);
  Bytes expected = unread;
  for (unsigned char b = 100; b < 104; b++) expected.push_back(b);
  EXPECT_EQ(Take(247), expected);
}

TEST_F(GeneratorTest, ReadOfTwentyWaitsAcrossThreeBlocksAndLeavesFour) {
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  Append(Sequence(8, 0));
  PendingRead read;
  StartRead(&read, 20);
  ASSERT_TRUE(WaitUntil([] { return Held() == 0; })) << "the reader takes the first block";
  Append(Sequence(8, 8));
  ASSERT_TRUE(WaitUntil([] { return Held() == 0; })) << "and the second";
  Append(Sequence(8, 16));
  ASSERT_TRUE(FinishRead(&read));
  EXPECT_EQ(read.result, 20);
  EXPECT_EQ(read.got, Sequence(20));
  EXPECT_EQ(Held(), 4);
  EXPECT_EQ(Take(8), Sequence(4, 20));
}

TEST_F(GeneratorTest, AnAppendWhileTheReaderIsNotInItsWaitStillReachesIt) {
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  HANDLE demand = ReservoirDemandEvent();
  ASSERT_NE(demand, nullptr);
  EXPECT_EQ(WaitForSingleObject(demand, 0), (DWORD)WAIT_TIMEOUT) << "no read waits yet";
  PendingRead read;
  StartRead(&read, 8);
  // Set under the lock just before the reader releases it to wait.
  ASSERT_EQ(WaitForSingleObject(demand, TEST_SETTLE_MS), (DWORD)WAIT_OBJECT_0);
  // Once the lock is ours the reader has released it. Suspended now, it
  // is not waiting, whether it had reached its wait or not (a suspended
  // thread would miss a pulsed event): the append must reach it all the
  // same.
  GeneratorLockTake();
  ASSERT_NE(SuspendThread(read.thread), (DWORD)-1);
  ReservoirAppend(Sequence(8).data(), 8);
  GeneratorLockRelease();
  ResumeThread(read.thread);
  ASSERT_TRUE(FinishRead(&read)) << "the reader lost the wake-up";
  EXPECT_EQ(read.got, Sequence(8));
  EXPECT_EQ(WaitForSingleObject(demand, 0), (DWORD)WAIT_TIMEOUT) << "no read waits any more";
}

TEST_F(GeneratorTest, ReadOfNothingReturnsAtOnceEvenBeforeTheGeneratorExists) {
  unsigned char byte = 0;
  EXPECT_EQ(ReservoirReadWithin(&byte, 0, INFINITE), 0);
  EXPECT_EQ(ReservoirReadWithin(&byte, -5, INFINITE), 0);
  ASSERT_EQ(GeneratorInit(), 1);
  EXPECT_EQ(ReservoirReadWithin(&byte, 0, INFINITE), 0);
}

TEST_F(GeneratorTest, ReadBeforeGeneratorInitGetsTheFirstOutput) {
  PendingRead read;
  StartRead(&read, 16);
  StartBoth();
  AddBoth(0, 70);  // before the first seeding: no credit, no output
  FirstSeedBoth();
  for (int i = 0; i < 2; i++) {
    AddBoth(0, 70);
    AddBoth(1, 70);
  }
  ASSERT_TRUE(FinishRead(&read));
  ASSERT_EQ(read.result, 16);
  EXPECT_EQ(read.got, Bytes(model.reservoir.begin(), model.reservoir.end()));
}

TEST_F(GeneratorTest, StopReleasesWaitingReadersWithWhatTheyHave) {
  PendingRead early;  // waits for the generator to exist
  StartRead(&early, 8);
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  Append(Sequence(8));
  ASSERT_TRUE(FinishRead(&early));
  EXPECT_EQ(early.result, 8);

  PendingRead partial;  // gets one block, then waits for more
  StartRead(&partial, 20);
  Append(Sequence(8, 50));
  ASSERT_TRUE(WaitUntil([] { return Held() == 0; }));
  PendingRead empty;  // gets nothing
  StartRead(&empty, 5);

  GeneratorStop();
  ASSERT_TRUE(FinishRead(&partial));
  ASSERT_TRUE(FinishRead(&empty));
  EXPECT_EQ(partial.result, 8);
  EXPECT_EQ(partial.got, Sequence(8, 50));
  EXPECT_EQ(empty.result, 0);
  unsigned char byte;
  EXPECT_EQ(ReservoirReadWithin(&byte, 1, INFINITE), 0) << "later reads do not wait either";
}

TEST_F(GeneratorTest, StopBeforeGeneratorInitReleasesTheReader) {
  PendingRead read;
  StartRead(&read, 8);
  GeneratorStop();
  ASSERT_TRUE(FinishRead(&read));
  EXPECT_EQ(read.result, 0);
}

// A bounded read takes what is there and what comes within its time, and
// then returns with that; before the generator exists it returns nothing.
TEST_F(GeneratorTest, ABoundedReadReturnsWhatCameWithinItsTime) {
  unsigned char bytes[20];
  EXPECT_EQ(ReservoirReadWithin(bytes, 8, 0), 0) << "before GeneratorInit";
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  Append(Sequence(8, 30));
  EXPECT_EQ(ReservoirReadWithin(bytes, 20, 0), 8);
  EXPECT_EQ(Bytes(bytes, bytes + 8), Sequence(8, 30));
  Append(Sequence(8, 40));
  EXPECT_EQ(ReservoirReadWithin(bytes, 20, 2 * RESERVOIR_RECHECK_MS), 8);
  EXPECT_EQ(Bytes(bytes, bytes + 8), Sequence(8, 40));
  Append(Sequence(24, 60));
  EXPECT_EQ(ReservoirReadWithin(bytes, 20, 0), 20) << "all there: no wait needed";
  EXPECT_EQ(Bytes(bytes, bytes + 20), Sequence(20, 60));
  EXPECT_EQ(Held(), 4);
}

// A writer appends thousands of numbered blocks as fast as room allows
// while a reader takes small reads: every byte arrives once and in order,
// and the reader never waits for ever (the watchdog would stop it).
struct Stream {
  int blocks = 0;
  Bytes received;
};

DWORD WINAPI Writer(LPVOID parameter) {
  Stream *stream = static_cast<Stream *>(parameter);
  for (int block = 0; block < stream->blocks;) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = (unsigned char)((block * 8 + i) * 7);
    GeneratorLockTake();
    bool room = ReservoirHeldBytes() <= 247 - 8;
    if (room) ReservoirAppend(bytes, 8);
    GeneratorLockRelease();
    if (room) {
      block++;
    } else {
      SwitchToThread();
    }
  }
  return 0;
}

TEST_F(GeneratorTest, ConcurrentReaderGetsEveryByteOnceInOrder) {
  ASSERT_EQ(GeneratorInit(), 1);
  FirstSeed();
  Stream stream;
  stream.blocks = 3000;
  HANDLE writer = CreateThread(nullptr, 0, Writer, &stream, 0, nullptr);
  size_t total = (size_t)stream.blocks * 8;
  for (int32_t size = 1; stream.received.size() < total; size = size % 13 + 1) {
    size_t want = total - stream.received.size() < (size_t)size ? total - stream.received.size() : size;
    unsigned char bytes[16];
    int32_t got = ReservoirReadWithin(bytes, (int32_t)want, INFINITE);
    ASSERT_EQ(got, (int32_t)want) << "after " << stream.received.size() << " bytes";
    stream.received.insert(stream.received.end(), bytes, bytes + got);
  }
  ASSERT_EQ(WaitForSingleObject(writer, TEST_SETTLE_MS), WAIT_OBJECT_0);
  CloseHandle(writer);
  for (size_t i = 0; i < total; i++) {
    ASSERT_EQ(stream.received[i], (unsigned char)(i * 7)) << "byte " << i;
  }
  EXPECT_EQ(Held(), 0);
}

}  // namespace
