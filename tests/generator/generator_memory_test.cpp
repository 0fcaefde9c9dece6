// When no UMAC context can be had, the generator claims nothing it cannot
// stand behind: it keeps the key, counter and context it has, and tries
// again.
#include "failing_umac.h"
#include "generator_fixture.h"

namespace {

TEST_F(GeneratorTest, InitWithoutAContextFailsAndCanBeRetried) {
  UmacCreateFailures = 1;
  EXPECT_EQ(GeneratorInit(), 0);
  EXPECT_EQ(GeneratorInit(), 1);
}

// The context GeneratorInit made belongs to the key of that moment (all
// zero here, the seed file restored after it): nothing may come out under
// it. The generator stays unseeded, and each later sample tries again
// over every sample absorbed so far.
TEST_F(GeneratorTest, FirstSeedWithoutANewContextStaysUnseededAndTriesAgain) {
  Bytes key(16, 0x42);
  StartBoth(&key);
  AddBoth(0, Bytes{1, 2, 3}, 0);
  UmacCreateFailures = 2;
  FirstSeed();
  AddBoth(1, Bytes{4, 5}, 70);  // absorbed; the second try fails too
  // (Left over, the failure would fall to the model's next context.)
  ASSERT_EQ(UmacCreateFailures, 0) << "the sample must try the seeding again";
  EXPECT_EQ(GeneratorKey(), key);
  EXPECT_EQ(EntropyLevel(), 0.0);
  AddBoth(2, Bytes{6}, 70);  // absorbed, then seeded
  ModelFirstSeed(&model);
  EXPECT_EQ(GeneratorKey(), ModelKey());
  EXPECT_EQ(EntropyLevel(), 0.0) << "estimates of unseeded samples are not credited";
  AddBoth(0, 70);
  AddBoth(1, 70);
  ExpectRead(8);
  FirstSeed();  // already seeded: changes nothing
  EXPECT_EQ(GeneratorKey(), ModelKey());
}

// A rekey that cannot get a context keeps key, counter and pool position,
// and is tried again at the next contribution: the key then changes at
// contributions 10 and 26 instead of 9 and 25, and every block before,
// between and after is the model's.
TEST_F(GeneratorTest, FailedRekeyKeepsKeyAndCounterAndRetriesAtTheNextContribution) {
  StartBoth();
  FirstSeedBoth();
  std::vector<int> keyChanges;
  Bytes key = GeneratorKey();
  while (model.totalContributions < 30) {
    int before = model.totalContributions;
    // The next block is the ninth contribution, which rekeys.
    bool failing = before == 8 && model.diversion == 9;
    if (failing) {
      UmacCreateFailures = 1;
      model.rekeyFailures = 1;
    }
    AddBoth(0, 70);
    AddBoth(1, 70);
    if (failing) {
      ASSERT_EQ(UmacCreateFailures, 0) << "the ninth contribution must try the rekey";
    }
    ExpectAllRead();
    if (HasFatalFailure()) return;
    if (model.totalContributions == before) continue;
    Bytes now = GeneratorKey();
    if (now != key) keyChanges.push_back(model.totalContributions);
    EXPECT_EQ(now, ModelKey()) << "contribution " << model.totalContributions;
    key = now;
  }
  EXPECT_EQ(keyChanges, (std::vector<int>{10, 26}));
  EXPECT_EQ(model.rekeyContributions, keyChanges);
}

}  // namespace
