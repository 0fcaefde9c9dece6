// SHA-1 (FIPS 180-1) as one incremental message per context.
//
// The generator hashes everything it absorbs before its first seeding with
// these calls. The context is caller-owned; nothing here allocates, locks or
// fails. Order of calls: Sha1Init, any number of Sha1Update, one Sha1Final;
// a context takes another message only after a new Sha1Init.
//
// Timing: constant-time for a given message length. No branch and no
// memory address depends on the bytes hashed or on the chaining value; only
// the lengths of the message and of each Sha1Update call change the time.
#ifndef HAVLO_CRYPTO_SHA1_H
#define HAVLO_CRYPTO_SHA1_H

#include <stdint.h>

#define SHA1_DIGEST_BYTES 20
#define SHA1_BLOCK_BYTES 64

struct Sha1Context {
  uint32_t chain[5];      // chaining value H0..H4
  uint32_t bitCountLow;   // message bits so far, low 32 bits
  uint32_t bitCountHigh;  // message bits so far, high 32 bits
  // Bytes of the block being filled; (bitCountLow / 8) mod 64 of them are
  // waiting. Also read as sixteen 32-bit words by the compression.
  uint32_t block[16];
  // 1: the words of block are compressed as they lie in memory (big-endian
  // host). Any other value: every word is byte-reversed in place first
  // (little-endian host, the value Sha1Init sets there being 0).
  int32_t byteOrder;
};

// Starts a message: chain = H(0), bit count 0, byteOrder = the host's value.
void Sha1Init(Sha1Context *context);

// Adds length bytes to the message; a length of 0 or less changes nothing.
// Any split of a message over calls gives the same digest.
void Sha1Update(Sha1Context *context, const unsigned char *data, int32_t length);

// Writes the 20-byte digest of every byte added since Sha1Init (each chain
// word most significant byte first), then sets every field of the context
// to zero.
void Sha1Final(unsigned char *digest, Sha1Context *context);

#endif
