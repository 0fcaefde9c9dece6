// The generator against OpenSSL's CTR-DRBG (AES-256-CTR, no derivation
// function), byte for byte, and its AES-256 against OpenSSL's AES-256-CTR,
// on each path of the AES.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <string.h>

#include "aes_paths.h"
#include "crypto/aes256.h"
#include "crypto/ctr_drbg.h"
#include "openssl_ctr_drbg.h"
#include "test_support.h"

namespace {

// counter + addend, as 128-bit big-endian integers that wrap.
Bytes Add128(Bytes counter, uint64_t addend) {
  // Starts at the least significant byte, 15, and carries into the next: a last byte of 0xff plus
  // 1 gives sum 0x100, so the byte becomes 0x00 and addend becomes 1. A carry out of byte 0 is
  // dropped, which is the wrap.
  for (int i = 15; i >= 0 && addend != 0; i--) {
    uint64_t sum = counter[i] + (addend & 0xFF);
    counter[i] = (unsigned char)sum;
    addend = (addend >> 8) + (sum >> 8);
  }
  return counter;
}

// OpenSSL's AES-256-CTR key stream: blocks blocks, the first one the
// encryption of firstCounter.
Bytes OpensslKeyStream(const Bytes &key, const Bytes &firstCounter, size_t blocks) {
  // The spare block keeps both buffers non-empty when blocks is 0; it is cut off again before the
  // return.
  Bytes out(16 * blocks + 16);
  Bytes zeros(out.size(), 0);
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
  int length = 0;
  EXPECT_EQ(
      EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, key.data(), firstCounter.data()), 1);
  // Encrypting zeros leaves the bare key stream. Counter mode holds nothing back for padding, so
  // no final call is needed.
  EXPECT_EQ(EVP_EncryptUpdate(context, out.data(), &length, zeros.data(), (int)(16 * blocks)), 1);
  EVP_CIPHER_CTX_free(context);
  out.resize(16 * blocks);
  return out;
}

class Aes256AgainstOpenssl : public AesPathTest {};

TEST_P(Aes256AgainstOpenssl, CounterModeOfRandomKeysAndCounters) {
  std::mt19937 rng(2560);
  // The first block encrypts counter + 1, so the end in fffffffe wraps its low 32 bits at the
  // second block, the one in fff9 its low 64 bits at the seventh, and the last one all 128 bits at
  // the third.
  const char *counterEnds[] = {"", "000102030405060708090a0bfffffffe",
                               "0001020304050607fffffffffffffff9",
                               "fffffffffffffffffffffffffffffffd"};
  for (int i = 0; i < 400; i++) {
    Bytes key = RandomBytes(rng, AES256_KEY_BYTES);
    Bytes counter = RandomBytes(rng, AES256_BLOCK_BYTES);
    std::string end = counterEnds[i % 4];
    if (!end.empty()) counter = FromHex(end);
    // From 0 to 40 blocks; with 0 the output is empty and the counter must stay as it was.
    size_t blocks = (size_t)(rng() % 41);
    unsigned char schedule[AES256_SCHEDULE_BYTES];
    Aes256ExpandKey(key.data(), schedule);
    // Aes256CtrBlocks advances the counter in place, so it works on a copy and the start value
    // stays available for the expected results.
    Bytes ours(16 * blocks), after = counter;
    Aes256CtrBlocks(schedule, after.data(), ours.data(), blocks);
    // The counter is raised before each block is encrypted, hence the + 1 here, and it is left at
    // the last value used, not at the next one.
    ASSERT_EQ(ToHex(ours), ToHex(OpensslKeyStream(key, Add128(counter, 1), blocks)))
        << ToHex(key) << " " << ToHex(counter) << " " << blocks;
    ASSERT_EQ(ToHex(after), ToHex(Add128(counter, blocks)));
  }
}

INSTANTIATE_TEST_SUITE_P(Aes, Aes256AgainstOpenssl, kAesPaths, AesPathName);

// The two generators side by side, fed the same inputs.
struct GeneratorPair {
  CtrDrbg ours;
  OpensslCtrDrbg theirs;
};

class CtrDrbgAgainstOpenssl : public AesPathTest {
 protected:
  // Also runs when SetUp skipped the test, so the free can meet a pair that was never
  // instantiated. The base class then resets the AES switch, which is shared by the whole process.
  void TearDown() override {
    OpensslCtrDrbgFree(&pair.theirs);
    AesPathTest::TearDown();
  }

  void Instantiate(const Bytes &entropy, const Bytes &personalization) {
    // A test may instantiate the same pair many times; this releases the previous OpenSSL state
    // first.
    OpensslCtrDrbgFree(&pair.theirs);
    ASSERT_EQ(CtrDrbgInstantiate(&pair.ours, entropy.data(), personalization.data(),
                                 personalization.size()),
              1);
    ASSERT_TRUE(OpensslCtrDrbgInstantiate(&pair.theirs, entropy.data(), personalization.data(),
                                          personalization.size()));
  }

  void Reseed(const Bytes &entropy, const Bytes &additional) {
    ASSERT_EQ(CtrDrbgReseed(&pair.ours, entropy.data(), additional.data(), additional.size()), 1);
    ASSERT_TRUE(
        OpensslCtrDrbgReseed(&pair.theirs, entropy.data(), additional.data(), additional.size()));
  }

  // Both generate count bytes with the additional input; the outputs must
  // be equal. Returns ours.
  Bytes Generate(size_t count, const Bytes &additional, const std::string &what) {
    // The extra byte is a guard behind the request. It has to be popped before the comparison, or
    // the sizes would differ. The checks are EXPECT ones because ASSERT cannot be used in a
    // function that returns a value.
    Bytes ours(count + 1, 0x5C), theirs(count);
    EXPECT_EQ(CtrDrbgGenerate(&pair.ours, ours.data(), count, additional.data(), additional.size()),
              1)
        << what;
    EXPECT_EQ(ours.back(), 0x5C) << what << ": a byte written past the request";
    ours.pop_back();
    EXPECT_TRUE(OpensslCtrDrbgGenerate(&pair.theirs, theirs.data(), count, additional.data(),
                                       additional.size()))
        << what;
    EXPECT_TRUE(ours == theirs) << what << ": outputs differ from byte "
                                << (std::mismatch(ours.begin(), ours.end(), theirs.begin()).first -
                                    ours.begin());
    return ours;
  }

  GeneratorPair pair;
};

TEST_P(CtrDrbgAgainstOpenssl, RequestSizesWithAndWithoutAdditionalInput) {
  std::mt19937 rng(800);
  // Either side of one 16-byte block, of 4096 bytes and of the 65536-byte maximum; the additional
  // input goes up to its own limit of 48 bytes.
  const size_t sizes[] = {1, 15, 16, 17, 4095, 4096, 65535, 65536};
  const size_t additionalLengths[] = {0, 1, 47, 48};
  for (size_t size : sizes) {
    for (size_t additionalLength : additionalLengths) {
      std::string what = std::to_string(size) + " bytes, " + std::to_string(additionalLength) +
                         " bytes of additional input";
      Instantiate(RandomBytes(rng, CTR_DRBG_SEED_BYTES),
                  RandomBytes(rng, rng() % (CTR_DRBG_SEED_BYTES + 1)));
      Bytes additional = RandomBytes(rng, additionalLength);
      Bytes first = Generate(size, additional, what + ", first");
      Bytes second = Generate(size, additional, what + ", second");
      // Very short outputs can repeat by chance, a single byte about once in 256 times, so only
      // requests of a full block or more must differ.
      if (size >= 16) {
        EXPECT_FALSE(first == second) << what;
      }
      Reseed(RandomBytes(rng, CTR_DRBG_SEED_BYTES), RandomBytes(rng, additionalLength));
      Generate(size, additional, what + ", after the reseed");
    }
  }
}

TEST_P(CtrDrbgAgainstOpenssl, SeededRandomSpreadOfCalls) {
  std::mt19937 rng(9001);
  Instantiate(RandomBytes(rng, CTR_DRBG_SEED_BYTES), Bytes());
  for (int call = 0; call < 600; call++) {
    size_t additionalLength = rng() % 2 ? 0 : rng() % (CTR_DRBG_SEED_BYTES + 1);
    Bytes additional = RandomBytes(rng, additionalLength);
    std::string what = "call " + std::to_string(call);
    // One call in ten instantiates, one reseeds and eight generate, all on the state the earlier
    // calls left.
    switch (rng() % 10) {
      case 0:
        Instantiate(RandomBytes(rng, CTR_DRBG_SEED_BYTES),
                    RandomBytes(rng, rng() % (CTR_DRBG_SEED_BYTES + 1)));
        break;
      case 1:
        Reseed(RandomBytes(rng, CTR_DRBG_SEED_BYTES), additional);
        break;
      default: {
        size_t limits[] = {64, 4096, CTR_DRBG_MAX_REQUEST_BYTES};
        // Picking the limit first keeps short requests frequent; the 1 + makes the range 1 to the
        // limit, inclusive.
        size_t count = 1 + rng() % limits[rng() % 3];
        Generate(count, additional, what + ", " + std::to_string(count) + " bytes");
      }
    }
    // A failed ASSERT in a helper returns only from that helper, and once the two states differ
    // later calls would fail as well, so the loop ends here.
    if (HasFailure()) break;
  }
}

// Instantiated with entropy input chosen so that Key and V come out as
// given: the instantiate's update XORs the seed material with the first
// three blocks of the all-zero key's counter mode, counters 1 to 3.
TEST_P(CtrDrbgAgainstOpenssl, CounterWrapsWithinARequest) {
  struct Case {
    const char *name;
    const char *v;
    size_t count;
  };
  // In the last case the single output block uses a counter ending in fe, and the update's three
  // blocks then use ff, 0 and 1.
  const Case cases[] = {
      {"low 32 bits wrap after 16 blocks", "0123456789abcdef01234567fffffff0", 4096},
      {"low 64 bits wrap after 16 blocks", "0123456789abcdefffffffffffffffef", 4096},
      {"all 128 bits wrap after 16 blocks", "ffffffffffffffffffffffffffffffef", 4096},
      {"all 128 bits wrap in the middle of the longest request", "fffffffffffffffffffffffffffff000",
       65536},
      {"all 128 bits wrap at the first block", "ffffffffffffffffffffffffffffffff", 17},
      {"all 128 bits wrap in the final update", "fffffffffffffffffffffffffffffffd", 16},
  };
  std::mt19937 rng(128);
  Bytes zeroKeyStream = OpensslKeyStream(Bytes(32, 0), Add128(Bytes(16, 0), 1), 3);
  for (const Case &c : cases) {
    Bytes key = RandomBytes(rng, AES256_KEY_BYTES);
    Bytes v = FromHex(c.v);
    Bytes entropy(CTR_DRBG_SEED_BYTES);
    for (int i = 0; i < CTR_DRBG_SEED_BYTES; i++) {
      // XOR undoes itself: the update applies the same stream again and leaves key in bytes 0 to
      // 31 and v in bytes 32 to 47. This holds only with an empty personalization, which would
      // otherwise be mixed in too.
      entropy[i] = (i < 32 ? key[i] : v[i - 32]) ^ zeroKeyStream[i];
    }
    Instantiate(entropy, Bytes());
    // Confirms the construction; with any other V the wrap would not fall where the case wants it.
    ASSERT_EQ(ToHex(pair.ours.v, 16), c.v) << c.name;
    Generate(c.count, Bytes(), c.name);
    // Starts from the state the first request's final update left, so a wrong carry there shows
    // even if the first output matched.
    Generate(c.count, Bytes(), std::string(c.name) + ", the request after it");
  }
}

INSTANTIATE_TEST_SUITE_P(Aes, CtrDrbgAgainstOpenssl, kAesPaths, AesPathName);

}  // namespace
