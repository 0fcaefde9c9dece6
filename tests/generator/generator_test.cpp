// The generator against its independent model, and the rules that the
// model alone would not make visible.
#include <random>

#include "generator_fixture.h"

namespace {

Bytes RandomBytes(std::mt19937 &rng, size_t n) {
  Bytes b(n);
  for (auto &x : b) x = (unsigned char)rng();
  return b;
}

class GeneratorRun : public GeneratorTest {
 protected:
  // A long scripted run: samples of random sizes, sources and estimates,
  // with reads of random sizes in between and stretches without any, so
  // that the reservoir also fills up and diverts every block; past several
  // rekeys.
  void ScriptedRun(std::mt19937 &rng) {
    while (model.blocks < 900) {
      bool draining = (model.blocks / 150) % 2 == 0;
      int32_t index = (int32_t)(rng() % 3);
      AddBoth(index, RandomBytes(rng, 1 + rng() % 40), (int32_t)(rng() % 30));
      if (HasFatalFailure()) return;
      if (draining && !model.reservoir.empty() && rng() % 3 == 0) {
        ExpectRead(1 + rng() % model.reservoir.size());
        if (HasFatalFailure()) return;
      }
    }
  }
};

TEST_F(GeneratorRun, OutputEqualsTheIndependentComputationWithARestoredKey) {
  std::mt19937 rng(31);
  Bytes key = {10, 13, 26, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13};
  StartBoth(&key);
  for (int i = 0; i < 5; i++) AddBoth((int32_t)(i % 3), RandomBytes(rng, 12), 50);
  FirstSeedBoth();
  ScriptedRun(rng);
  ExpectAllRead();
  EXPECT_GE(model.rekeyContributions.size(), 3u) << "the run must pass several rekeys";
  EXPECT_EQ(GeneratorKey(), ModelKey());
}

TEST_F(GeneratorRun, OutputEqualsTheIndependentComputationWithoutASeedFile) {
  std::mt19937 rng(32);
  StartBoth();
  AddBoth(0, RandomBytes(rng, 4), 0);
  AddBoth(0, RandomBytes(rng, 8), 2);
  FirstSeedBoth();
  EXPECT_EQ(GeneratorKey(), ModelKey());
  ScriptedRun(rng);
  ExpectAllRead();
  EXPECT_EQ(GeneratorKey(), ModelKey());
}

// Records of 8-byte samples through AddSampleRecord, one before the first
// seeding, each sample fed to the model alone: the same output and key,
// past several rekeys, with a refused sample inside a record changing
// nothing.
TEST_F(GeneratorRun, RunsOfSamplesGiveTheOutputOfOneSampleAtATime) {
  std::mt19937 rng(33);
  StartBoth();
  auto feedRun = [&](int32_t index, size_t count, bool refuseOne) {
    Bytes bytes = RandomBytes(rng, count * 8);
    std::vector<int32_t> estimates(count);
    for (auto &e : estimates) e = (int32_t)(rng() % 4);
    if (refuseOne) estimates[count / 2] = INT32_MAX;
    int expected = 1;
    std::vector<Sample> storage(count);
    SampleRecord record = {storage.data(), (int32_t)count, 0};
    for (size_t i = 0; i < count; i++) {
      if (ModelAddSample(&model, index, bytes.data() + i * 8, 8, estimates[i]) != 1) expected = -1;
      SampleRecordAdd(&record, index, SAMPLE_KIND_COUNTER, (int32_t)i, 0, bytes.data() + i * 8, 8,
                      estimates[i]);
    }
    const int32_t indexes[3] = {0, 1, 2};
    ASSERT_EQ(AddSampleRecord(&record, indexes), expected);
  };
  feedRun(2, 5, false);
  FirstSeedBoth();
  while (model.blocks < 900) {
    feedRun((int32_t)(rng() % 3), 1 + rng() % 300, rng() % 7 == 0);
    if (HasFatalFailure()) return;
    bool draining = (model.blocks / 150) % 2 == 0;
    if (draining && !model.reservoir.empty() && rng() % 2 == 0) {
      ExpectRead(1 + rng() % model.reservoir.size());
      if (HasFatalFailure()) return;
    }
  }
  ExpectAllRead();
  EXPECT_GE(model.rekeyContributions.size(), 3u) << "the run must pass several rekeys";
  EXPECT_EQ(GeneratorKey(), ModelKey());
}

// Estimates per source, fed in order to sources 0, 1, 2 after the first
// seeding: whether a block comes out, and the level when none does.
TEST_F(GeneratorTest, CreditedSumLeavesOutTheRichestSource) {
  StartBoth();
  FirstSeedBoth();
  struct Case {
    int32_t estimates[3];
    bool block;
    double level;
  } cases[] = {
      {{70, 0, 66}, true, 1.0},
      {{70, 0, 64}, false, 1.0},
      {{10, 20, 30}, false, 30 / 64.0},
      {{0, 0, 0}, false, 0.0},
      {{65, 65, 0}, true, 1.0},
      // Last: the step below does not bring these back to 0.
      {{-5, -5, -5}, false, -10 / 64.0},
  };
  for (const Case &c : cases) {
    for (int32_t i = 0; i < 3; i++) AddBoth(i, c.estimates[i]);
    EXPECT_EQ(GeneratorHeld(), c.block ? 8 : 0);
    EXPECT_EQ(EntropyLevel(), c.level) << c.estimates[0] << " " << c.estimates[1] << " " << c.estimates[2];
    EXPECT_EQ(EntropyLevel(), ModelEntropyLevel(&model));
    ExpectAllRead();
    // Bring every estimate back to 0 through one more block.
    if (!c.block) {
      AddBoth(0, 70);
      AddBoth(1, 70);
      ExpectAllRead();
    }
  }
}

// With one source registered, samples of an unregistered one are still
// credited to it, capped at 70, and it counts as the richest: it takes
// exactly the 70 of source 0 away.
TEST_F(GeneratorTest, AnUnregisteredSourceIsCappedAtSeventyAndSubtractedAsTheRichest) {
  ASSERT_EQ(GeneratorInit(), 1);
  ASSERT_EQ(RegisterSource(), 0);
  FirstSeed();
  unsigned char sample = 1;
  AddSample(2, &sample, 1, 60);
  AddSample(2, &sample, 1, 40);
  AddSample(0, &sample, 1, 50);
  AddSample(0, &sample, 1, 20);
  EXPECT_EQ(EntropyLevel(), 0.0);
}

TEST_F(GeneratorTest, SamplesBeforeTheFirstSeedingCreditNothing) {
  StartBoth();
  for (int32_t i = 0; i < 3; i++) AddBoth(i, 70);
  EXPECT_EQ(EntropyLevel(), 0.0);
  FirstSeedBoth();
  EXPECT_EQ(EntropyLevel(), 0.0);
  AddBoth(0, 70);
  AddBoth(2, 64);
  EXPECT_EQ(GeneratorHeld(), 0);
  EXPECT_EQ(EntropyLevel(), 1.0);
  AddBoth(1, 1);
  ExpectRead(8);
}

// Refused before and after the first seeding: an index outside 0 to 2, a
// negative count, an estimate that takes a held estimate out of the 32-bit
// range (after the seeding, when estimates are held at all).
TEST_F(GeneratorTest, RefusedRegistrationsAndSamplesChangeNothing) {
  StartBoth();
  EXPECT_EQ(RegisterSource(), -1);
  EXPECT_EQ(RegisterSource(), -1);
  struct Refused {
    int32_t index, count, estimate;
  };
  const std::vector<Refused> always = {
      {-1, 3, 70}, {3, 3, 70}, {4, 3, 70}, {INT32_MAX, 3, 70}, {INT32_MIN, 3, 70},
      {0, -1, 0},  {1, -3, 2}, {2, INT32_MIN, 0},
  };
  Bytes sample = {1, 2, 3};
  for (const Refused &r : always) {
    EXPECT_EQ(AddSample(r.index, sample.data(), r.count, r.estimate), -1)
        << r.index << " " << r.count << " " << r.estimate;
  }
  AddBoth(0, sample, 5);
  FirstSeedBoth();  // the refused samples did not enter the pre-seed hash
  AddBoth(0, 70);
  AddBoth(2, -10);
  std::vector<Refused> seeded = always;
  seeded.push_back({0, 3, INT32_MAX});  // 70 + 2^31 - 1
  seeded.push_back({2, 3, INT32_MIN});  // -10 - 2^31
  for (const Refused &r : seeded) {
    EXPECT_EQ(AddSample(r.index, sample.data(), r.count, r.estimate), -1)
        << r.index << " " << r.count << " " << r.estimate;
  }
  // Nor, later, the UMAC message or the estimates: 70, 60, -10 hold 50.
  AddBoth(1, 60);
  EXPECT_EQ(EntropyLevel(), 50 / 64.0);
  AddBoth(2, 30);
  ExpectRead(8);
  EXPECT_EQ(GeneratorKey(), ModelKey());
}

// A credit that rises no further while samples go on arriving: the message
// takes 2^31 bytes, and the byte after them discards it with every
// estimate, so that the next block covers only what it was credited for.
TEST_F(GeneratorTest, MessagePast2GiBIsDiscardedWithItsCredit) {
  StartBoth();
  FirstSeedBoth();
  AddBoth(0, 70);  // 1 byte
  Bytes piece(1 << 24, 0x5A);
  for (int i = 0; i < 127; i++) AddBoth(2, piece, 0);
  piece.pop_back();
  AddBoth(2, piece, 0);  // 2^31 bytes in all
  AddBoth(2, Bytes{1}, 0);
  AddBoth(1, Bytes(), 70);  // 70 with that of source 0 would make a block
  EXPECT_EQ(GeneratorHeld(), 0);
  EXPECT_EQ(EntropyLevel(), 0.0);
  AddBoth(0, Bytes(), 70);
  ExpectRead(8);
}

// With room in the reservoir, blocks 10, 20, ... go to the pool: the
// reservoir does not get them, and the first rekey, at the ninth of them,
// makes the key that those nine blocks give.
TEST_F(GeneratorTest, EveryTenthBlockGoesToThePool) {
  StartBoth();
  FirstSeedBoth();
  Bytes seededKey = GeneratorKey();
  for (int block = 1; block <= 90; block++) {
    AddBoth(0, 70);
    AddBoth(1, 70);
    ASSERT_EQ(model.blocks, block);
    EXPECT_EQ(GeneratorHeld(), block % 10 == 0 ? 0 : 8) << "block " << block;
    ExpectAllRead();
    if (block == 89) {
      EXPECT_EQ(GeneratorKey(), seededKey);
    }
  }
  EXPECT_EQ(model.rekeyContributions, std::vector<int>{9});
  EXPECT_NE(GeneratorKey(), seededKey);
  EXPECT_EQ(GeneratorKey(), ModelKey());
}

// With the reservoir full every block goes to the pool: the key changes
// exactly at the rekeying contributions, to what the model computes.
TEST_F(GeneratorTest, RekeysOnContributionNineThenDoublingGapsUpTo1024) {
  StartBoth();
  FirstSeedBoth();
  std::vector<int> keyChanges;
  Bytes key = GeneratorKey();
  while (model.totalContributions < 5200) {
    int before = model.totalContributions;
    AddBoth(0, 70);
    AddBoth(1, 70);
    if (model.totalContributions == before) continue;
    Bytes now = GeneratorKey();
    if (now != key) {
      keyChanges.push_back(model.totalContributions);
      ASSERT_EQ(now, ModelKey()) << "contribution " << model.totalContributions;
      key = now;
    }
  }
  std::vector<int> expected = {9, 25, 57, 121, 249, 505, 1017, 2041, 3065, 4089, 5113};
  EXPECT_EQ(keyChanges, expected);
  EXPECT_EQ(model.rekeyContributions, expected);
  // The reservoir was filled by the first blocks and kept as it was.
  ExpectAllRead();
}

TEST_F(GeneratorTest, ShortSeedFileReplacesOnlyItsOwnBytes) {
  ASSERT_EQ(GeneratorInit(), 1);
  Bytes full = {10, 13, 26, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes five = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  HANDLE file = OpenForReading(TempFile(full));
  LoadSeedKey(file);
  CloseHandle(file);
  EXPECT_EQ(GeneratorKey(), full);
  file = OpenForReading(TempFile(five));
  LoadSeedKey(file);
  CloseHandle(file);
  Bytes expected = full;
  std::copy(five.begin(), five.end(), expected.begin());
  EXPECT_EQ(GeneratorKey(), expected);
  // A longer file: its first 16 bytes.
  Bytes longer(40, 0x5A);
  file = OpenForReading(TempFile(longer));
  LoadSeedKey(file);
  CloseHandle(file);
  EXPECT_EQ(GeneratorKey(), Bytes(16, 0x5A));
}

}  // namespace
