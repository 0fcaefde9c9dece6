/*
 * Checks AES-128 key expansion and single-block encryption against the worked examples of FIPS 197
 * and stored reference ciphertexts. The tests keep the order the code needs: AesExpandKey fills a
 * schedule, which AesEncryptBlock then reads. The last test encrypts with input and output in one
 * buffer.
 */
#include "crypto/aes.h"

#include <gtest/gtest.h>
#include <string.h>

#include "reference_vectors.inc"
#include "test_support.h"

namespace {

// Only pointers are passed on, so key and plain must each hold 16 bytes.
std::string Encrypt(const Bytes &key, const Bytes &plain) {
  AesKeySchedule schedule;
  AesExpandKey(key.data(), &schedule);
  unsigned char out[AES_BLOCK_BYTES];
  AesEncryptBlock(plain.data(), out, &schedule);
  return ToHex(out, sizeof out);
}

TEST(Aes128, Fips197Examples) {
  // Appendix B (the cipher example) and appendix C.1.
  EXPECT_EQ(Encrypt(FromHex("2b7e151628aed2a6abf7158809cf4f3c"),
                    FromHex("3243f6a8885a308d313198a2e0370734")),
            "3925841d02dc09fbdc118597196a0b32");
  EXPECT_EQ(Encrypt(FromHex("000102030405060708090a0b0c0d0e0f"),
                    FromHex("00112233445566778899aabbccddeeff")),
            "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(Aes128, KeyExpansionOfFips197AppendixA) {
  Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  AesKeySchedule schedule;
  AesExpandKey(key.data(), &schedule);
  EXPECT_EQ(memcmp(schedule.roundKey[0], key.data(), 16), 0);
  EXPECT_EQ(ToHex(schedule.roundKey[1], 16), "a0fafe1788542cb123a339392a6c7605");
  // Each round key is computed from the one before, so a mistake in rounds 2 to 9 shows in the
  // last one too.
  EXPECT_EQ(ToHex(schedule.roundKey[10], 16), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

TEST(Aes128, AgreesWithOpensslEcbAndRoundKeyZeroIsTheKey) {
  Bytes stream = FromHex(kReferenceStreamHex);
  for (const AesVector &v : kAesVectors) {
    // A vector takes 32 bytes of the stream from its offset: 16 of key, then 16 of plaintext.
    Bytes key(stream.begin() + v.offset, stream.begin() + v.offset + 16);
    Bytes plain(stream.begin() + v.offset + 16, stream.begin() + v.offset + 32);
    EXPECT_EQ(Encrypt(key, plain), v.ciphertext) << "offset " << v.offset;
    AesKeySchedule schedule;
    AesExpandKey(key.data(), &schedule);
    EXPECT_EQ(memcmp(schedule.roundKey[0], key.data(), 16), 0);
  }
}

TEST(Aes128, InPlaceEqualsSeparateBuffers) {
  std::mt19937 rng(197);
  for (int i = 0; i < 100; i++) {
    Bytes key = RandomBytes(rng, 16);
    Bytes block = RandomBytes(rng, 16);
    AesKeySchedule schedule;
    AesExpandKey(key.data(), &schedule);
    unsigned char separate[AES_BLOCK_BYTES];
    AesEncryptBlock(block.data(), separate, &schedule);
    // This call overwrites the plaintext, so the call with a separate buffer has to come first.
    AesEncryptBlock(block.data(), block.data(), &schedule);
    EXPECT_EQ(ToHex(block), ToHex(separate, sizeof separate));
  }
}

}  // namespace
