/*
 * Checks SHA-1 against published digests and stored prefix digests, and checks how its context
 * behaves between calls. Most digests go through Sha1Pieces, which runs init, a series of updates
 * and final, so one message can be hashed whole or in pieces and must give the same result. The
 * last two tests drive the context directly, to look at its bytes after a refused update and after
 * the final call.
 */
#include "crypto/sha1.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "reference_vectors.inc"
#include "test_support.h"

namespace {

// The pieces must not add up to more than the message holds; if they add up to less, the digest
// covers only that prefix.
std::string Sha1Pieces(const Bytes &message, const std::vector<int32_t> &pieces) {
  Sha1Context context;
  Sha1Init(&context);
  size_t at = 0;
  for (int32_t piece : pieces) {
    Sha1Update(&context, message.data() + at, piece);
    at += (size_t)piece;
  }
  unsigned char digest[SHA1_DIGEST_BYTES];
  Sha1Final(digest, &context);
  return ToHex(digest, sizeof digest);
}

std::string Sha1Once(const Bytes &message) {
  // The length becomes a signed 32-bit value, so a message must stay below 2^31 bytes.
  return Sha1Pieces(message, {(int32_t)message.size()});
}

// With 3 bytes the padding fits the same block; with 56 the 8-byte length no longer fits and a
// second block is needed; 1000000 bytes are exactly 15625 blocks, so the padding gets a block of
// its own.
TEST(Sha1, Fips180Vectors) {
  struct Case {
    std::string message;
    const char *digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case &c : cases) {
    Bytes message(c.message.begin(), c.message.end());
    EXPECT_EQ(Sha1Once(message), c.digest) << c.message.size() << " bytes";
  }
}

// Every prefix length 0..300 and lengths around larger powers of two,
// against sha1sum: the padding edges at 55, 56, 63, 64 and 65 bytes and
// beyond are all among them.
TEST(Sha1, PrefixesAgreeWithSha1sumInOneCallAndInRandomSplits) {
  Bytes stream = FromHex(kReferenceStreamHex);
  // Fatal, since the prefixes below are cut with iterators that must not pass the stream's end.
  ASSERT_EQ((int)stream.size(), kReferenceStreamLength);
  std::mt19937 rng(180);
  for (const Sha1PrefixVector &v : kSha1PrefixVectors) {
    Bytes message(stream.begin(), stream.begin() + v.length);
    EXPECT_EQ(Sha1Once(message), v.digest) << v.length << " bytes in one call";
    for (int split = 0; split < 3; split++) {
      EXPECT_EQ(Sha1Pieces(message, RandomSplit(rng, v.length)), v.digest)
          << v.length << " bytes in pieces";
    }
  }
}

TEST(Sha1, ByteAtATimeAcrossBlockBoundaries) {
  Bytes stream = FromHex(kReferenceStreamHex);
  const Sha1PrefixVector &v = kSha1PrefixVectors[300];  // 300 bytes
  // The vector was picked by index; the 300 single-byte pieces below fit only if its length is 300
  // too.
  ASSERT_EQ(v.length, 300);
  Bytes message(stream.begin(), stream.begin() + v.length);
  EXPECT_EQ(Sha1Pieces(message, std::vector<int32_t>(300, 1)), v.digest);
}

TEST(Sha1, NegativeLengthsChangeNothing) {
  const int32_t lengths[] = {-1, -64, INT32_MIN};
  for (int32_t length : lengths) {
    Sha1Context context;
    Sha1Init(&context);
    Sha1Update(&context, reinterpret_cast<const unsigned char *>("ab"), 2);
    Sha1Context before = context;
    // Two bytes are already pending here, so a length added to the count or read as unsigned would
    // alter the context.
    Sha1Update(&context, reinterpret_cast<const unsigned char *>("c"), length);
    EXPECT_EQ(memcmp(&context, &before, sizeof context), 0) << length;
    Sha1Update(&context, reinterpret_cast<const unsigned char *>("c"), 1);
    unsigned char digest[SHA1_DIGEST_BYTES];
    Sha1Final(digest, &context);
    EXPECT_EQ(ToHex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d") << length;
  }
}

TEST(Sha1, FinalWipesTheContextAndInitStartsAFreshMessage) {
  Sha1Context context;
  // A nonzero fill, so that a field Init leaves unset does not happen to be zero.
  memset(&context, 0xA5, sizeof context);
  Sha1Init(&context);
  Sha1Update(&context, reinterpret_cast<const unsigned char *>("abcdefgh"), 8);
  unsigned char digest[SHA1_DIGEST_BYTES];
  Sha1Final(digest, &context);

  Sha1Context zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&context, &zero, sizeof context), 0);

  Sha1Init(&context);
  Sha1Update(&context, reinterpret_cast<const unsigned char *>("abc"), 3);
  Sha1Final(digest, &context);
  EXPECT_EQ(ToHex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
