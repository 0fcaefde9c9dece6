// The generator's known-answer self-test, run before first use.
//
// Two parts: FIPS 197's AES-256 example (Appendix C.3) through the
// counter mode the generator uses, which checks the key expansion and the
// cipher in use; then one life of a generator, instantiate with a
// personalization string, generate with additional input, reseed with
// additional input, generate without, whose two outputs came from
// OpenSSL 3.0's CTR-DRBG (AES-256-CTR, no derivation function) given the
// same inputs.
#include <string.h>

#include "crypto/aes256.h"
#include "crypto/ctr_drbg.h"
#include "crypto/wipe.h"

namespace {

const unsigned char kFips197Key[AES256_KEY_BYTES] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
// The example's plaintext 00112233445566778899aabbccddeeff, less one:
// counter mode increments before it encrypts.
const unsigned char kFips197CounterBefore[AES256_BLOCK_BYTES] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xfe};
const unsigned char kFips197Ciphertext[AES256_BLOCK_BYTES] = {
    0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};

const unsigned char kFirstOutput[64] = {
    0xb2, 0xda, 0xc4, 0xd0, 0xf5, 0x81, 0xf0, 0x3b, 0x59, 0x86, 0x60, 0x87, 0xe7, 0x47, 0xd3, 0x69,
    0xe8, 0xc8, 0xae, 0x69, 0x1c, 0x3c, 0xdb, 0xdb, 0x9e, 0x4b, 0xed, 0xc3, 0xb3, 0xba, 0xb4, 0x8f,
    0xc5, 0xb3, 0xdb, 0xa8, 0xa9, 0x4a, 0x95, 0xff, 0x02, 0xcf, 0xcc, 0x6b, 0x70, 0x6d, 0x09, 0xee,
    0x18, 0x03, 0x51, 0x7e, 0xc9, 0xca, 0x47, 0xb3, 0xb5, 0x97, 0x9f, 0x08, 0xaf, 0x43, 0xc5, 0xe1};
const unsigned char kSecondOutput[64] = {
    0x08, 0x2e, 0x53, 0x66, 0x9c, 0x2b, 0x93, 0x10, 0xd4, 0x40, 0xb2, 0x80, 0xcd, 0xe7, 0x8d, 0x8f,
    0xd6, 0xb0, 0x0a, 0x3d, 0x9e, 0x5b, 0x9c, 0xaf, 0xe7, 0xc4, 0x7d, 0x72, 0x66, 0x0c, 0xbc, 0x14,
    0xee, 0xd8, 0xfd, 0xb3, 0x26, 0x57, 0x4b, 0xe5, 0x2f, 0xf5, 0x7f, 0x51, 0xe8, 0xe2, 0x54, 0xe6,
    0x4d, 0x29, 0x4f, 0xd9, 0xc6, 0xb2, 0xaa, 0xa2, 0xc6, 0xf7, 0x0f, 0xf4, 0x25, 0x88, 0x1d, 0x42};

int AesAnswers(void) {
  unsigned char schedule[AES256_SCHEDULE_BYTES];
  unsigned char counter[AES256_BLOCK_BYTES];
  unsigned char out[AES256_BLOCK_BYTES];
  Aes256ExpandKey(kFips197Key, schedule);
  memcpy(counter, kFips197CounterBefore, sizeof counter);
  Aes256CtrBlocks(schedule, counter, out, 1);
  return memcmp(out, kFips197Ciphertext, sizeof out) == 0;
}

int GeneratorAnswers(void) {
  // The inputs are simple sequences, written as the formulas they are.
  unsigned char entropy[CTR_DRBG_SEED_BYTES], reseedEntropy[CTR_DRBG_SEED_BYTES];
  unsigned char personalization[32], additional[CTR_DRBG_SEED_BYTES], reseedAdditional[20];
  for (int i = 0; i < CTR_DRBG_SEED_BYTES; i++) {
    entropy[i] = (unsigned char)(0x80 + i);
    reseedEntropy[i] = (unsigned char)(0xC0 ^ (3 * i));
    additional[i] = (unsigned char)(0x30 + i);
  }
  for (int i = 0; i < 32; i++) personalization[i] = (unsigned char)(0x20 * i + 7);
  for (int i = 0; i < 20; i++) reseedAdditional[i] = (unsigned char)(0xA0 + i);

  CtrDrbg drbg;
  unsigned char first[64], second[64];
  int ok = CtrDrbgInstantiate(&drbg, entropy, personalization, sizeof personalization) &&
           CtrDrbgGenerate(&drbg, first, sizeof first, additional, sizeof additional) &&
           CtrDrbgReseed(&drbg, reseedEntropy, reseedAdditional, sizeof reseedAdditional) &&
           CtrDrbgGenerate(&drbg, second, sizeof second, nullptr, 0) &&
           memcmp(first, kFirstOutput, sizeof first) == 0 &&
           memcmp(second, kSecondOutput, sizeof second) == 0;
  CtrDrbgWipe(&drbg);
  Wipe(first, sizeof first);
  Wipe(second, sizeof second);
  return ok;
}

}  // namespace

// See ctr_drbg.h.
int CtrDrbgSelfTest(void) { return AesAnswers() && GeneratorAnswers(); }
