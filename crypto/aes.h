// AES-128 encryption (FIPS 197), the block cipher inside UMAC-64.
//
// Only what the generator needs: 128-bit keys and the forward cipher. The
// schedule is caller-owned and never changes after AesExpandKey; nothing
// here allocates, locks or fails.
//
// Timing: not constant-time. The cipher looks up tables indexed by bytes of
// its state, which depend on the key and the block, so which cache lines it
// touches, and with them its time, depend on secret bytes; a process that
// could have blocks encrypted under a key on request and time each one, or
// watch the shared caches while it does, could learn the key. That is
// acceptable here: the only keys are the generator's own and those UMAC-64
// derives from them, which never leave the service, and no one can ask for
// an encryption: UMAC-64 encrypts its fixed key-derivation blocks and the
// generator's own counter, at moments the gatherer chooses, and a client's
// request only takes bytes already made or waits for the gatherer's passes,
// which last far longer than any encryption. A cipher for keys that others
// choose or use would need a constant-time form (bitsliced, or the
// processor's AES instructions).
#ifndef HAVLO_CRYPTO_AES_H
#define HAVLO_CRYPTO_AES_H

#include <stdint.h>

#define AES_BLOCK_BYTES 16
#define AES128_KEY_BYTES 16
#define AES128_ROUNDS 10

struct AesKeySchedule {
  // The 44 words w[0..43] of the FIPS 197 key expansion, each in that
  // standard's byte order (its first byte at the lowest address), so that
  // roundKey[0] is the cipher key byte for byte.
  unsigned char roundKey[AES128_ROUNDS + 1][AES_BLOCK_BYTES];
};

// Expands a 16-byte key into its eleven round keys (Nk = 4, Nr = 10).
void AesExpandKey(const unsigned char *key, AesKeySchedule *schedule);

// Encrypts one 16-byte block. The output is written only after all of the
// input has been read, so in and out may be the same 16 bytes.
void AesEncryptBlock(const unsigned char *in, unsigned char *out,
                     const AesKeySchedule *schedule);

#endif
