// When no UMAC context can be had, the generator keeps the one it has.
#include "failing_umac.h"
#include "generator_fixture.h"

namespace {

TEST_F(GeneratorTest, InitWithoutAContextFailsAndCanBeRetried) {
  UmacCreateFailures = 1;
  EXPECT_EQ(GeneratorInit(), 0);
  EXPECT_EQ(GeneratorInit(), 1);
}

TEST_F(GeneratorTest, FirstSeedWithoutANewContextKeepsTheRestoredKey) {
  Bytes key(16, 0x42);
  StartBoth(&key);
  AddBoth(0, Bytes{1, 2, 3}, 0);
  UmacCreateFailures = 1;
  FirstSeed();
  EXPECT_EQ(GeneratorKey(), key);
  // Seeded all the same, with the counter unchanged and the context it had:
  // the one GeneratorInit made from the key of that moment, all zero.
  model.seeded = true;
  UmacDelete(model.umac);
  unsigned char zero[16] = {0};
  model.umac = UmacCreate(zero);
  AddBoth(0, 70);
  AddBoth(1, 70);
  ExpectRead(8);
}

TEST_F(GeneratorTest, RekeyWithoutANewContextKeepsKeyAndCounter) {
  StartBoth();
  FirstSeedBoth();
  Bytes seededKey = GeneratorKey();
  // Nine blocks to the reservoir and one to the pool, eight times over:
  // contributions 1 to 8 do not rekey.
  for (int block = 0; block < 80; block++) {
    AddBoth(0, 70);
    AddBoth(1, 70);
    ExpectAllRead();
  }
  EXPECT_EQ(GeneratorKey(), seededKey);
  // The ninth contribution would rekey; its context cannot be made.
  UmacCreateFailures = 1;
  for (int block = 0; block < 10; block++) {
    AddSample(0, nullptr, 0, 70);
    AddSample(1, nullptr, 0, 70);
  }
  EXPECT_EQ(GeneratorKey(), seededKey);
  EXPECT_EQ(UmacCreateFailures, 0);
}

}  // namespace
