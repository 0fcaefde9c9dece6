#include "crypto/umac.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "test_support.h"
#include "umac_reference.h"

namespace {

class Umac : public ::testing::Test {
 protected:
  void SetUp() override { UseKey(RandomBytes(rng, UMAC_KEY_BYTES)); }
  void TearDown() override { UmacDelete(context); }

  void UseKey(const Bytes &key) {
    UmacDelete(context);
    context = UmacCreate(key.data());
    ASSERT_NE(context, nullptr);
    RefDeriveKeys(key.data(), &keys);
  }

  Bytes Tag(const Bytes &message, const std::vector<int32_t> &pieces, const Bytes &nonce) {
    size_t at = 0;
    for (int32_t piece : pieces) {
      EXPECT_EQ(UmacUpdate(context, message.data() + at, piece), 1);
      at += (size_t)piece;
    }
    EXPECT_EQ(at, message.size());
    Bytes tag(UMAC_TAG_BYTES, 0xEE);
    EXPECT_EQ(UmacFinal(context, tag.data(), nonce.data()), 1);
    return tag;
  }

  Bytes Tag(const Bytes &message, const Bytes &nonce) {
    return Tag(message, {(int32_t)message.size()}, nonce);
  }

  Bytes Expected(const Bytes &message, const Bytes &nonce) {
    return RefTag(keys, message, nonce.data());
  }

  std::mt19937 rng{4242};
  UmacContext *context = nullptr;
  RefUmacKeys keys;
};

TEST_F(Umac, CreateDerivesEveryKeyFromItsKeyStream) {
  EXPECT_EQ(memcmp(context->nhKey, keys.nh, sizeof keys.nh), 0);
  for (int s = 0; s < 2; s++) {
    EXPECT_EQ(context->polyKey[s], keys.poly[s]);
    EXPECT_EQ(context->polyAccum[s], 1u);
    EXPECT_EQ(context->ipTrans[s], keys.trans[s]);
  }
  for (int s = 0; s < 2; s++) {
    for (int j = 0; j < 4; j++) EXPECT_EQ(context->ipKey[2 * j + s], keys.ip[4 * s + j]);
  }
  EXPECT_EQ(memcmp(&context->pdfKey, &keys.pad, sizeof keys.pad), 0);
  unsigned char zero[16] = {0};
  EXPECT_EQ(memcmp(context->pdfNonce, zero, 16), 0);
  EXPECT_EQ(context->msgLen, 0u);
  EXPECT_EQ(context->nhBuffered, 0u);
}

// Lengths around the 32-byte step, the 128-byte buffer and the 1024-byte
// block, each in one call and in random pieces, against the reference.
TEST_F(Umac, TagsAgreeWithTheReferenceForAnyLengthAndSplit) {
  const int32_t lengths[] = {0,    1,    7,    8,    31,   32,   33,   127,  128,
                             129,  255,  256,  1000, 1023, 1024, 1025, 1056, 2047,
                             2048, 2049, 3000, 3072, 4097, 10000};
  for (int32_t length : lengths) {
    UseKey(RandomBytes(rng, UMAC_KEY_BYTES));
    Bytes message = RandomBytes(rng, (size_t)length);
    Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
    Bytes expected = Expected(message, nonce);
    EXPECT_EQ(ToHex(Tag(message, nonce)), ToHex(expected)) << length << " bytes in one call";
    for (int split = 0; split < 4; split++) {
      EXPECT_EQ(ToHex(Tag(message, RandomSplit(rng, length), nonce)), ToHex(expected))
          << length << " bytes in pieces";
    }
  }
}

// Every open-block length up to past the staging buffer, in one call and
// in pieces of 1 to 5 bytes, with the buffer left full of another message's
// bytes: whatever lies past the message's end in its last word and step
// must not reach the sums.
TEST_F(Umac, ShortMessagesOfEveryLengthIgnoreStaleBufferBytes) {
  Bytes stale = RandomBytes(rng, UMAC_NH_BUFFER_BYTES - 1);
  std::vector<int32_t> smallPieces;
  for (int32_t length = 0; length <= 160; length++) {
    Bytes message = RandomBytes(rng, (size_t)length);
    Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
    std::string expected = ToHex(Expected(message, nonce));
    Tag(stale, nonce);
    EXPECT_EQ(ToHex(Tag(message, nonce)), expected) << length << " bytes in one call";
    smallPieces.clear();
    for (int32_t left = length, n = 1; left > 0; n = n % 5 + 1) {
      smallPieces.push_back(n < left ? n : left);
      left -= smallPieces.back();
    }
    Tag(stale, nonce);
    EXPECT_EQ(ToHex(Tag(message, smallPieces, nonce)), expected) << length << " bytes in pieces";
  }
}

// A first call of 1 to 32 bytes hashes them at once; bytes that follow, in
// the same block or past it, must reopen the block from the buffer.
TEST_F(Umac, AShortFirstCallFollowedByMoreBytes) {
  const std::vector<int32_t> splits[] = {
      {8, 8}, {1, 31}, {32, 1}, {32, 0}, {8, 0, 0}, {32, 96}, {31, 993}, {32, 1000}, {17, 2100},
  };
  for (const std::vector<int32_t> &split : splits) {
    int32_t length = 0;
    for (int32_t piece : split) length += piece;
    Bytes message = RandomBytes(rng, (size_t)length);
    Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
    EXPECT_EQ(ToHex(Tag(message, split, nonce)), ToHex(Expected(message, nonce)))
        << split[0] << " bytes first of " << length;
  }
}

TEST_F(Umac, TwoKilobytesAsTwoWholeBlocksOrManySmallCalls) {
  Bytes message = RandomBytes(rng, 2048);
  Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
  std::string expected = ToHex(Expected(message, nonce));
  EXPECT_EQ(ToHex(Tag(message, {1024, 1024}, nonce)), expected);
  EXPECT_EQ(ToHex(Tag(message, {1024, 0, 1023, 1}, nonce)), expected);
  std::vector<int32_t> uneven;
  for (int32_t left = 2048, n = 1; left > 0; n = n % 37 + 5) {
    int32_t piece = n < left ? n : left;
    uneven.push_back(piece);
    left -= piece;
  }
  EXPECT_EQ(ToHex(Tag(message, uneven, nonce)), expected);
}

// The zero fill up to a multiple of 32 must not enter the length term:
// zero messages of different lengths hash the same padded words and differ
// only through 8 * length.
TEST_F(Umac, ZeroMessagesDifferOnlyThroughTheLengthTerm) {
  Bytes nonce(UMAC_NONCE_BYTES, 0);
  std::set<std::string> tags;
  for (int32_t length = 0; length <= 64; length++) {
    Bytes message((size_t)length, 0);
    std::string tag = ToHex(Tag(message, nonce));
    EXPECT_EQ(tag, ToHex(Expected(message, nonce))) << length << " zero bytes";
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), 65u);
  EXPECT_EQ(RefNh(keys, 0, Bytes(34, 0).data(), 34) - RefNh(keys, 0, Bytes(33, 0).data(), 33), 8u);
}

TEST_F(Umac, EmptyMessageTagIsTheTranslationWordsXorThePad) {
  Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
  Bytes pad = RefPad(keys, nonce.data());
  Bytes expected(8);
  for (int s = 0; s < 2; s++) {
    for (int i = 0; i < 4; i++) {
      expected[4 * s + i] = (unsigned char)(keys.trans[s] >> (24 - 8 * i)) ^ pad[4 * s + i];
    }
  }
  EXPECT_EQ(ToHex(Tag(Bytes(), nonce)), ToHex(expected));
}

// Block results at and above 2^64 - 2^32 take the two-step polynomial
// update; one just below takes the plain one.
TEST_F(Umac, BlockResultsWithTheUpperWordAllOnesTakeTheTwoStepUpdate) {
  const uint64_t targets[] = {0xFFFFFFFEFFFFFFFFull, 0xFFFFFFFF00000000ull,
                              0xFFFFFFFF00000101ull, 0xFFFFFFFFFFFFFFC5ull,
                              0xFFFFFFFFFFFFFFFFull};
  for (int s = 0; s < 2; s++) {
    for (uint64_t target : targets) {
      Bytes message = RefCraftBlock(keys, s, 1024, target);
      ASSERT_EQ(RefNh(keys, s, message.data(), 1024), target);
      Bytes tail = RandomBytes(rng, 1 + rng() % 1100);
      message.insert(message.end(), tail.begin(), tail.end());
      Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
      EXPECT_EQ(ToHex(Tag(message, nonce)), ToHex(Expected(message, nonce)))
          << "stream " << s << " block result " << std::hex << target;
    }
  }
}

// Two crafted blocks leave the accumulator of a stream at p64 + 5: the
// partly reduced form must be reduced before the inner-product hash.
TEST_F(Umac, AccumulatorBetweenP64AndTwoTo64IsReducedAtTheEnd) {
  for (int s = 0; s < 2; s++) {
    uint64_t first = 0x0123456789ABCDEFull;
    uint64_t afterFirst = RefAddMod(keys.poly[s], first);  // 1 * k + first
    uint64_t product = RefMulMod(afterFirst, keys.poly[s]);
    ASSERT_GT(product, 0x100000000ull);
    uint64_t second = kRefP64 + 5 - product;
    Bytes message = RefCraftBlock(keys, s, 1024, first);
    Bytes block = RefCraftBlock(keys, s, 1024, second);
    message.insert(message.end(), block.begin(), block.end());

    ASSERT_EQ(UmacUpdate(context, message.data(), (int32_t)message.size()), 1);
    ASSERT_GE(context->polyAccum[s], kRefP64) << "the fixture must reach the range";
    Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
    Bytes tag(UMAC_TAG_BYTES);
    UmacFinal(context, tag.data(), nonce.data());
    EXPECT_EQ(ToHex(tag), ToHex(Expected(message, nonce))) << "stream " << s;
  }
}

// A block result whose inner-product sum lands at p36 or above after the
// first folding of its top bits, so that the final subtraction matters.
TEST_F(Umac, InnerProductSumsThatFoldToP36OrMoreAreReducedOnce) {
  for (int s = 0; s < 2; s++) {
    uint64_t value = 0;
    bool found = false;
    for (int attempt = 0; attempt < (1 << 24) && !found; attempt++) {
      value = ((uint64_t)rng() << 32) | rng();
      uint64_t t = 0;
      for (int j = 0; j < 4; j++) t += keys.ip[4 * s + j] * ((value >> (48 - 16 * j)) & 0xFFFF);
      found = (t & 0xFFFFFFFFFull) + 5 * (t >> 36) >= kRefP36;
    }
    ASSERT_TRUE(found);
    Bytes message = RefCraftBlock(keys, s, 64, value);
    ASSERT_EQ(RefNh(keys, s, message.data(), message.size()), value);
    Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
    EXPECT_EQ(ToHex(Tag(message, nonce)), ToHex(Expected(message, nonce))) << "stream " << s;
  }
}

// a * b modulo p36 for a and b below p36, in 64-bit steps: b is split at
// bit 18, so that each product stays below 2^54.
uint64_t MulModP36(uint64_t a, uint64_t b) {
  uint64_t high = a * (b >> 18) % kRefP36;
  return ((high << 18) + a * (b & 0x3FFFF)) % kRefP36;
}

// A value v whose inner-product sum in stream s is a nonzero multiple of
// p36: t mod 2^36 + 5 * (t >> 36) is then exactly p36, the one sum that
// reduces to 0 by the final subtraction. Its parts 0 and 1 come from rng;
// parts 2 and 3 solve k2 * p2 + k3 * p3 = -(k0 * p0 + k1 * p1) modulo p36
// (p36 is prime), p3 stepping by -k2 / k3 as p2 counts up, until p3 fits in
// 16 bits (about one try in 16 finds one). 0 when none was found.
uint64_t ValueFoldingToExactlyP36(const RefUmacKeys &keys, int s, std::mt19937 &rng) {
  const uint64_t *k = keys.ip + 4 * s;
  uint64_t inverse3 = 1;  // k3^(p36 - 2)
  for (uint64_t e = kRefP36 - 2, b = k[3]; e != 0; e >>= 1, b = MulModP36(b, b)) {
    if (e & 1) inverse3 = MulModP36(inverse3, b);
  }
  uint64_t step = MulModP36(kRefP36 - k[2], inverse3);
  for (int attempt = 0; attempt < 4096; attempt++) {
    uint64_t p0 = rng() & 0xFFFF, p1 = rng() & 0xFFFF;
    uint64_t wanted = (2 * kRefP36 - MulModP36(k[0], p0) - MulModP36(k[1], p1)) % kRefP36;
    uint64_t p3 = MulModP36(wanted, inverse3);
    for (uint64_t p2 = 0; p2 <= 0xFFFF; p2++, p3 = (p3 + step) % kRefP36) {
      if (p3 <= 0xFFFF && (p0 | p1 | p2 | p3) != 0) return p0 << 48 | p1 << 32 | p2 << 16 | p3;
    }
  }
  return 0;
}

// The folded inner-product sum equal to p36 itself is the one edge where
// "p36 or more" and "more than p36" part: it must reduce to 0.
TEST_F(Umac, InnerProductSumThatFoldsToExactlyP36ReducesToZero) {
  for (int s = 0; s < 2; s++) {
    uint64_t value = ValueFoldingToExactlyP36(keys, s, rng);
    uint64_t t = 0;
    for (int j = 0; j < 4; j++) t += keys.ip[4 * s + j] * ((value >> (48 - 16 * j)) & 0xFFFF);
    ASSERT_EQ((t & 0xFFFFFFFFFull) + 5 * (t >> 36), kRefP36)
        << "the fixture must fold to p36 in stream " << s;
    Bytes message = RefCraftBlock(keys, s, 64, value);
    ASSERT_EQ(RefNh(keys, s, message.data(), message.size()), value);
    Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
    EXPECT_EQ(ToHex(Tag(message, nonce)), ToHex(Expected(message, nonce))) << "stream " << s;
  }
}

TEST_F(Umac, NoncesDifferingInTheLowBitShareOneCachedPadBlock) {
  Bytes message = RandomBytes(rng, 100);
  Bytes even = RandomBytes(rng, UMAC_NONCE_BYTES);
  even[7] &= 0xFE;
  Bytes odd = even;
  odd[7] |= 1;

  Bytes tagEven = Tag(message, even);
  Bytes block(context->pdfNonce, context->pdfNonce + 16);
  Bytes tagOdd = Tag(message, odd);
  EXPECT_EQ(ToHex(tagEven), ToHex(Expected(message, even)));
  EXPECT_EQ(ToHex(tagOdd), ToHex(Expected(message, odd)));
  // Same hash, so the tags differ by the two halves of one AES block.
  unsigned char aes[16];
  AesEncryptBlock(block.data(), aes, &keys.pad);
  for (int i = 0; i < 8; i++) EXPECT_EQ(tagEven[i] ^ tagOdd[i], aes[i] ^ aes[8 + i]);

  Bytes expectedBlock(even);
  expectedBlock.resize(16, 0);
  EXPECT_EQ(ToHex(block), ToHex(expectedBlock));
  EXPECT_EQ(ToHex(Bytes(context->pdfNonce, context->pdfNonce + 16)), ToHex(expectedBlock));
  EXPECT_EQ(ToHex(Bytes(context->pdfCache, context->pdfCache + 16)), ToHex(aes, 16));

  // A change anywhere else in the nonce encrypts a new block.
  for (int byte = 0; byte < 8; byte++) {
    Bytes other = even;
    other[byte] ^= (unsigned char)(byte == 7 ? 0x80 : 0x01);
    EXPECT_EQ(ToHex(Tag(message, other)), ToHex(Expected(message, other)));
    EXPECT_EQ(memcmp(context->pdfNonce, other.data(), 8), 0);
    AesEncryptBlock(context->pdfNonce, aes, &keys.pad);
    EXPECT_EQ(memcmp(context->pdfCache, aes, 16), 0);
  }
}

TEST_F(Umac, FirstZeroNonceUsesThePadBlockMadeAtCreation) {
  unsigned char zero[16] = {0};
  unsigned char atCreation[16];
  AesEncryptBlock(zero, atCreation, &keys.pad);
  EXPECT_EQ(memcmp(context->pdfCache, atCreation, 16), 0);

  Bytes message = RandomBytes(rng, 40);
  Bytes nonce(UMAC_NONCE_BYTES, 0);
  nonce[7] = 1;
  EXPECT_EQ(ToHex(Tag(message, nonce)), ToHex(Expected(message, nonce)));
  EXPECT_EQ(memcmp(context->pdfNonce, zero, 16), 0);
  EXPECT_EQ(memcmp(context->pdfCache, atCreation, 16), 0);
}

// Whatever came before, Final and Reset leave nothing of it behind: bytes
// still buffered, an open NH block, and polynomial accumulators alike.
TEST_F(Umac, FinalAndResetLeaveNothingOfEarlierBytes) {
  Bytes message = RandomBytes(rng, 1500);
  Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
  std::string expected = ToHex(Expected(message, nonce));
  const int32_t earlierLengths[] = {5, 100, 1024, 1500, 3000};
  for (int32_t earlier : earlierLengths) {
    Bytes junk = RandomBytes(rng, (size_t)earlier);
    Tag(junk, RandomBytes(rng, UMAC_NONCE_BYTES));
    EXPECT_EQ(ToHex(Tag(message, nonce)), expected) << "after a tag of " << earlier;

    UmacUpdate(context, junk.data(), earlier);
    EXPECT_EQ(UmacReset(context), 1);
    EXPECT_EQ(ToHex(Tag(message, nonce)), expected) << "after a reset at " << earlier;
  }
}

// A refused update leaves the context exactly as it was, wherever the
// message stands: empty, in its first block, past it.
TEST_F(Umac, NegativeLengthsAreRefusedAndChangeNothing) {
  const int32_t lengths[] = {-1, -1024, INT32_MIN};
  Bytes message = RandomBytes(rng, 1500);
  Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
  for (int32_t before : {0, 100, 1500}) {
    ASSERT_EQ(UmacUpdate(context, message.data(), before), 1);
    for (int32_t length : lengths) {
      Bytes state(reinterpret_cast<unsigned char *>(context),
                  reinterpret_cast<unsigned char *>(context + 1));
      EXPECT_EQ(UmacUpdate(context, message.data(), length), 0) << length << " after " << before;
      EXPECT_TRUE(std::equal(state.begin(), state.end(), reinterpret_cast<unsigned char *>(context)))
          << length << " after " << before;
    }
    ASSERT_EQ(UmacUpdate(context, message.data() + before, 1500 - before), 1);
    Bytes tag(UMAC_TAG_BYTES);
    UmacFinal(context, tag.data(), nonce.data());
    EXPECT_EQ(ToHex(tag), ToHex(Expected(message, nonce))) << "after " << before;
  }
}

// A message 1048 bytes short of 4 GiB with 1000 bytes in its open block:
// the state that 2^32 - 1048 bytes of zeros leave (but for the polynomial
// accumulators), made from 1000 bytes and a longer length. It takes bytes
// up to 2^32 - 1 in all and refuses the rest, which would otherwise wrap
// its length and overrun the NH key.
TEST_F(Umac, MessagesStopOneByteShortOf4GiB) {
  Bytes bytes = RandomBytes(rng, 2048);
  ASSERT_EQ(UmacUpdate(context, bytes.data(), 1000), 1);
  context->msgLen = 0xFFFFFFFFu - 1047;
  ASSERT_EQ(context->msgLen % UMAC_NH_BLOCK_BYTES, context->nhHashed + context->nhBuffered)
      << "the fixture must be a state that feeding reaches";

  Bytes state(reinterpret_cast<unsigned char *>(context),
              reinterpret_cast<unsigned char *>(context + 1));
  EXPECT_EQ(UmacUpdate(context, bytes.data(), 1048), 0);
  EXPECT_EQ(UmacUpdate(context, bytes.data(), INT32_MAX), 0);
  EXPECT_TRUE(std::equal(state.begin(), state.end(), reinterpret_cast<unsigned char *>(context)));
  EXPECT_EQ(UmacUpdate(context, bytes.data(), 1047), 1);
  EXPECT_EQ(context->msgLen, UMAC_MAX_MESSAGE_BYTES);
  EXPECT_EQ(UmacUpdate(context, bytes.data(), 1), 0);
  EXPECT_EQ(UmacUpdate(context, bytes.data(), 0), 1);
  Bytes tag(UMAC_TAG_BYTES);
  EXPECT_EQ(UmacFinal(context, tag.data(), bytes.data()), 1);
  // The context goes on as new.
  Bytes message = RandomBytes(rng, 300);
  Bytes nonce = RandomBytes(rng, UMAC_NONCE_BYTES);
  EXPECT_EQ(ToHex(Tag(message, nonce)), ToHex(Expected(message, nonce)));
}

#ifdef HAVLO_CHECKED
// The checked build stops at NH counts that no sequence of calls makes,
// rather than reading key words beyond nhKey.
TEST_F(Umac, CheckedBuildStopsAtImpossibleNhCounts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bytes bytes = RandomBytes(rng, 200);
  ASSERT_EQ(UmacUpdate(context, bytes.data(), 200), 1);
  struct Case {
    const char *what;
    uint32_t buffered, hashed, length;
  } cases[] = {
      {"buffered count of a full buffer", 128, 0, 128},
      {"hashed count off a multiple of 128", 8, 64, 72},
      {"counts that disagree with msgLen", 72, 128, 1000},
  };
  for (const Case &c : cases) {
    EXPECT_DEATH(
        {
          context->nhBuffered = c.buffered;
          context->nhHashed = c.hashed;
          context->msgLen = c.length;
          UmacUpdate(context, bytes.data(), 100);
        },
        "")
        << c.what;
  }
}
#endif

TEST(UmacPlacement, ContextsLieOnMultiplesOf32AndFindTheirAllocation) {
  const size_t size = sizeof(UmacContext) + UMAC_CONTEXT_ALIGNMENT;
  std::vector<unsigned char> arena(size + 2 * UMAC_CONTEXT_ALIGNMENT);
  unsigned char *aligned = arena.data() + (UMAC_CONTEXT_ALIGNMENT -
                                           (uintptr_t)arena.data() % UMAC_CONTEXT_ALIGNMENT);
  for (int offset = 0; offset < 2 * UMAC_CONTEXT_ALIGNMENT - 8; offset++) {
    unsigned char *allocation = aligned + offset;
    UmacContext *placed = UmacPlaceContext(allocation);
    unsigned char *start = reinterpret_cast<unsigned char *>(placed);
    size_t distance = (size_t)(start - allocation);
    EXPECT_EQ((uintptr_t)placed % UMAC_CONTEXT_ALIGNMENT, 0u) << offset;
    EXPECT_GE(distance, 1u);
    EXPECT_LE(distance, 32u);
    if (offset % UMAC_CONTEXT_ALIGNMENT == 0) {
      EXPECT_EQ(distance, 32u);
    }
    EXPECT_LE(start + sizeof(UmacContext), allocation + size);
    EXPECT_EQ(UmacContextAllocation(placed), allocation) << offset;
  }
}

TEST(UmacPlacement, CreateAndDeleteFreeTheirOwnAllocation) {
  // Allocations of varying sizes in between move where each context's
  // allocation starts; a wrong free address aborts under the sanitizers.
  std::vector<void *> spacers;
  std::vector<UmacContext *> contexts;
  unsigned char key[UMAC_KEY_BYTES] = {1, 2, 3};
  for (int i = 0; i < 64; i++) {
    spacers.push_back(malloc(1 + (size_t)i * 8));
    UmacContext *c = UmacCreate(key);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((uintptr_t)c % UMAC_CONTEXT_ALIGNMENT, 0u);
    contexts.push_back(c);
  }
  for (UmacContext *c : contexts) EXPECT_EQ(UmacDelete(c), 1);
  for (void *p : spacers) free(p);
  EXPECT_EQ(UmacDelete(nullptr), 1);
}

}  // namespace
