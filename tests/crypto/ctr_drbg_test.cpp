// The generator's self-test and its refusals, and the two AES-256
// implementations against each other, on each path of the AES: these run
// in every tree, also under Wine where OpenSSL is not at hand
// (ctr_drbg_openssl_test.cpp compares with OpenSSL on the host).
#include "crypto/ctr_drbg.h"

#include <gtest/gtest.h>
#include <string.h>

#include "aes_paths.h"
#include "crypto/aes256.h"
#include "test_support.h"

namespace {

class CtrDrbgOnEachAes : public AesPathTest {};

TEST_P(CtrDrbgOnEachAes, SelfTestPassesAndCatchesAWrongCipher) {
  EXPECT_EQ(CtrDrbgSelfTest(), 1);
  Aes256InjectFault(1);
  EXPECT_EQ(CtrDrbgSelfTest(), 0);
  Aes256InjectFault(0);
  EXPECT_EQ(CtrDrbgSelfTest(), 1);
}

Bytes Pattern(size_t n, unsigned char first) {
  Bytes out(n);
  for (size_t i = 0; i < n; i++) out[i] = (unsigned char)(first + 7 * i);
  return out;
}

// Field by field: a copy of the struct need not copy its padding.
bool SameState(const CtrDrbg &a, const CtrDrbg &b) {
  return memcmp(a.roundKeys, b.roundKeys, sizeof a.roundKeys) == 0 &&
         memcmp(a.v, b.v, sizeof a.v) == 0 && a.reseedCounter == b.reseedCounter &&
         a.instantiated == b.instantiated;
}

// A state to try refusals on.
CtrDrbg Instantiated() {
  CtrDrbg drbg;
  Bytes entropy = Pattern(CTR_DRBG_SEED_BYTES, 0x11);
  EXPECT_EQ(CtrDrbgInstantiate(&drbg, entropy.data(), nullptr, 0), 1);
  return drbg;
}

TEST_P(CtrDrbgOnEachAes, RefusedCallsChangeNeitherStateNorOutput) {
  Bytes entropy = Pattern(CTR_DRBG_SEED_BYTES, 0x5A);
  Bytes longInput = Pattern(CTR_DRBG_SEED_BYTES + 1, 0x33);
  Bytes out(CTR_DRBG_MAX_REQUEST_BYTES + 1, 0xEE);
  const Bytes untouched = out;

  struct Case {
    const char *name;
    int (*call)(CtrDrbg *, const Bytes &, const Bytes &, Bytes &);
    void (*prepare)(CtrDrbg *);
  };
  const Case cases[] = {
      {"personalization of 49 bytes",
       [](CtrDrbg *d, const Bytes &e, const Bytes &l, Bytes &) {
         return CtrDrbgInstantiate(d, e.data(), l.data(), l.size());
       },
       nullptr},
      {"reseed with additional input of 49 bytes",
       [](CtrDrbg *d, const Bytes &e, const Bytes &l, Bytes &) {
         return CtrDrbgReseed(d, e.data(), l.data(), l.size());
       },
       nullptr},
      {"generate with additional input of 49 bytes",
       [](CtrDrbg *d, const Bytes &, const Bytes &l, Bytes &o) {
         return CtrDrbgGenerate(d, o.data(), 16, l.data(), l.size());
       },
       nullptr},
      {"generate of 65537 bytes",
       [](CtrDrbg *d, const Bytes &, const Bytes &, Bytes &o) {
         return CtrDrbgGenerate(d, o.data(), CTR_DRBG_MAX_REQUEST_BYTES + 1, nullptr, 0);
       },
       nullptr},
      {"generate when a reseed is required",
       [](CtrDrbg *d, const Bytes &, const Bytes &, Bytes &o) {
         return CtrDrbgGenerate(d, o.data(), 16, nullptr, 0);
       },
       [](CtrDrbg *d) { d->reseedCounter = CTR_DRBG_RESEED_INTERVAL + 1; }},
      {"generate after a wipe",
       [](CtrDrbg *d, const Bytes &, const Bytes &, Bytes &o) {
         return CtrDrbgGenerate(d, o.data(), 16, nullptr, 0);
       },
       [](CtrDrbg *d) { CtrDrbgWipe(d); }},
      {"reseed after a wipe",
       [](CtrDrbg *d, const Bytes &e, const Bytes &, Bytes &) {
         return CtrDrbgReseed(d, e.data(), nullptr, 0);
       },
       [](CtrDrbg *d) { CtrDrbgWipe(d); }},
  };
  for (const Case &c : cases) {
    CtrDrbg drbg = Instantiated();
    if (c.prepare) c.prepare(&drbg);
    CtrDrbg before = drbg;
    EXPECT_EQ(c.call(&drbg, entropy, longInput, out), 0) << c.name;
    EXPECT_TRUE(SameState(drbg, before)) << c.name;
    EXPECT_TRUE(out == untouched) << c.name;
  }
}

TEST_P(CtrDrbgOnEachAes, TheLimitsThemselvesAreAccepted) {
  Bytes entropy = Pattern(CTR_DRBG_SEED_BYTES, 0x42);
  Bytes longest = Pattern(CTR_DRBG_SEED_BYTES, 0x99);
  Bytes out(CTR_DRBG_MAX_REQUEST_BYTES);
  CtrDrbg drbg;
  ASSERT_EQ(CtrDrbgInstantiate(&drbg, entropy.data(), longest.data(), longest.size()), 1);
  EXPECT_EQ(drbg.reseedCounter, 1u);
  EXPECT_EQ(CtrDrbgGenerate(&drbg, out.data(), out.size(), longest.data(), longest.size()), 1);
  EXPECT_EQ(CtrDrbgGenerate(&drbg, out.data(), 0, nullptr, 0), 1);
  EXPECT_EQ(drbg.reseedCounter, 3u);
  // The last request before a reseed is required, then the refusal, then
  // a reseed that lifts it.
  drbg.reseedCounter = CTR_DRBG_RESEED_INTERVAL;
  EXPECT_EQ(CtrDrbgGenerate(&drbg, out.data(), 16, nullptr, 0), 1);
  EXPECT_EQ(CtrDrbgGenerate(&drbg, out.data(), 16, nullptr, 0), 0);
  EXPECT_EQ(CtrDrbgReseed(&drbg, entropy.data(), longest.data(), longest.size()), 1);
  EXPECT_EQ(drbg.reseedCounter, 1u);
  EXPECT_EQ(CtrDrbgGenerate(&drbg, out.data(), 16, nullptr, 0), 1);
}

TEST_P(CtrDrbgOnEachAes, WipeLeavesOnlyZeros) {
  CtrDrbg drbg = Instantiated();
  CtrDrbgWipe(&drbg);
  CtrDrbg zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&drbg, &zero, sizeof drbg), 0);
}

INSTANTIATE_TEST_SUITE_P(Aes, CtrDrbgOnEachAes, kAesPaths, AesPathName);

// The schedule is in one form for both implementations, and their
// counter modes agree, also across every wrap of the counter's words and
// for each count of blocks up to two full groups of the instructions'
// pipeline and one past.
TEST(Aes256, BothImplementationsAgree) {
  if (!ProcessorHasAesInstructions()) GTEST_SKIP() << "no AES instructions on this processor";
  std::mt19937 rng(256);
  const char *counterEnds[] = {
      "", "00000000000000000000000000fffffe", "0000000000000000fffffffffffffffd",
      "ffffffffffffffffffffffffffffffff", "fffffffffffffffffffffffffffffffa"};
  for (int i = 0; i < 200; i++) {
    Bytes key = RandomBytes(rng, AES256_KEY_BYTES);
    Bytes counter = RandomBytes(rng, AES256_BLOCK_BYTES);
    std::string end = counterEnds[i % 5];
    if (!end.empty()) counter = FromHex(end);
    size_t blocks = (size_t)(i % 18);
    Bytes schedules[2], counters[2], outs[2];
    for (int software = 0; software < 2; software++) {
      Aes256ForceSoftware(software);
      schedules[software].resize(AES256_SCHEDULE_BYTES);
      Aes256ExpandKey(key.data(), schedules[software].data());
      counters[software] = counter;
      outs[software].assign(AES256_BLOCK_BYTES * blocks + 1, 0xA5);
      Aes256CtrBlocks(schedules[0].data(), counters[software].data(), outs[software].data(),
                      blocks);
    }
    Aes256ForceSoftware(0);
    ASSERT_EQ(ToHex(schedules[1]), ToHex(schedules[0])) << ToHex(key);
    ASSERT_EQ(ToHex(counters[1]), ToHex(counters[0])) << ToHex(counter) << " " << blocks;
    ASSERT_EQ(ToHex(outs[1]), ToHex(outs[0])) << ToHex(counter) << " " << blocks;
    EXPECT_EQ(outs[0].back(), 0xA5) << "a byte written past the blocks";
  }
}

}  // namespace
