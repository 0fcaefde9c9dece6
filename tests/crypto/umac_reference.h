// A plain UMAC-64 written from the formulas, for tests only: whole messages
// at once, one NH block at a time, exact modular arithmetic. It shares
// nothing with the incremental code but AES-128, which has tests of its own.
#ifndef HAVLO_TESTS_CRYPTO_UMAC_REFERENCE_H
#define HAVLO_TESTS_CRYPTO_UMAC_REFERENCE_H

#include <stdint.h>

#include "crypto/aes.h"
#include "test_support.h"

const uint64_t kRefP64 = 0xFFFFFFFFFFFFFFC5ull;
const uint64_t kRefP36 = 0x0000000FFFFFFFFBull;

struct RefUmacKeys {
  uint32_t nh[260];
  uint64_t poly[2];
  uint64_t ip[8];
  uint32_t trans[2];
  AesKeySchedule pad;
};

void RefDeriveKeys(const unsigned char *key, RefUmacKeys *keys);

// NH of stream s (0 or 1) over one block of length bytes (0 to 1024).
uint64_t RefNh(const RefUmacKeys &keys, int s, const unsigned char *block, size_t length);

// a * b and a + b modulo p64, for a and b below p64.
uint64_t RefMulMod(uint64_t a, uint64_t b);
uint64_t RefAddMod(uint64_t a, uint64_t b);

// The 8-byte tag of a whole message under an 8-byte nonce.
Bytes RefTag(const RefUmacKeys &keys, const Bytes &message, const unsigned char *nonce);

// The 8-byte pad of a nonce.
Bytes RefPad(const RefUmacKeys &keys, const unsigned char *nonce);

// A block of length bytes (a multiple of 32, at least 32) whose NH in
// stream s is exactly target: its first step makes the products sum to
// target - 8 * length and every later step of stream s contributes zero.
Bytes RefCraftBlock(const RefUmacKeys &keys, int s, size_t length, uint64_t target);

#endif
