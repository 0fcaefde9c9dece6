// Random messages, keys and blocks against OpenSSL's libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "crypto/aes.h"
#include "crypto/sha1.h"
#include "test_support.h"

namespace {

std::string OpensslSha1(const Bytes &message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha1(), nullptr), 1);
  return ToHex(digest, length);
}

std::string OpensslAes128Ecb(const Bytes &key, const Bytes &block) {
  EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
  unsigned char out[32];
  int length = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr), 1);
  // Without padding, whole blocks come out of the update call in full and nothing is left for a
  // final call; block must therefore be a multiple of 16 bytes.
  EVP_CIPHER_CTX_set_padding(context, 0);
  EXPECT_EQ(EVP_EncryptUpdate(context, out, &length, block.data(), (int)block.size()), 1);
  EVP_CIPHER_CTX_free(context);
  return ToHex(out, (size_t)length);
}

TEST(OpensslAgreement, Sha1OfRandomLengthsInRandomSplits) {
  std::mt19937 rng(1801);
  for (int i = 0; i < 400; i++) {
    // 0 to 4999 bytes; a length of 0 becomes a single update with an empty piece.
    int32_t length = (int32_t)(rng() % 5000);
    Bytes message = RandomBytes(rng, (size_t)length);
    Sha1Context context;
    Sha1Init(&context);
    size_t at = 0;
    // The pieces add up to length, so both digests cover the same bytes however the message is
    // cut.
    for (int32_t piece : RandomSplit(rng, length)) {
      Sha1Update(&context, message.data() + at, piece);
      at += (size_t)piece;
    }
    unsigned char digest[SHA1_DIGEST_BYTES];
    Sha1Final(digest, &context);
    EXPECT_EQ(ToHex(digest, sizeof digest), OpensslSha1(message)) << length << " bytes";
  }
}

TEST(OpensslAgreement, Aes128OfRandomKeysAndBlocks) {
  std::mt19937 rng(1970);
  for (int i = 0; i < 2000; i++) {
    Bytes key = RandomBytes(rng, 16);
    Bytes block = RandomBytes(rng, 16);
    AesKeySchedule schedule;
    AesExpandKey(key.data(), &schedule);
    unsigned char out[AES_BLOCK_BYTES];
    AesEncryptBlock(block.data(), out, &schedule);
    // ASSERT ends the test at the first mismatch instead of reporting up to 2000 of them.
    ASSERT_EQ(ToHex(out, sizeof out), OpensslAes128Ecb(key, block));
  }
}

}  // namespace
