// CTR_DRBG with AES-256 and no derivation function (NIST SP 800-90A Rev. 1,
// section 10.2.1): the deterministic generator that expands the service's
// entropy in a client's process.
//
// Without a derivation function the entropy input must be full-entropy
// bytes of the seed length, which is what the service's output is, and no
// nonce is used; what separates two instances seeded alike is the
// personalization string. The state is caller-owned; nothing here
// allocates, locks or reads a clock.
//
// Timing: constant-time on every path the key, V or the output passes:
// AES instructions where the processor has them (asked at run time), else
// an AES without secret-dependent table look-ups or branches. The
// service's table-based AES (aes.h) is never used here.
#ifndef HAVLO_CRYPTO_CTR_DRBG_H
#define HAVLO_CRYPTO_CTR_DRBG_H

#include <stddef.h>
#include <stdint.h>

// seedlen: a 32-byte key and a 16-byte V.
#define CTR_DRBG_SEED_BYTES 48
// max_number_of_bits_per_request, 2^19 bits.
#define CTR_DRBG_MAX_REQUEST_BYTES 65536
// reseed_interval: generate requests between reseeds, at most 2^48.
#define CTR_DRBG_RESEED_INTERVAL ((uint64_t)1 << 48)

struct CtrDrbg {
  // The round keys of Key in the form the AES in use wants, aligned for
  // the processor's instructions; opaque to callers.
  alignas(16) unsigned char roundKeys[15 * 16];
  unsigned char v[16];
  uint64_t reseedCounter;
  // 1 between a successful instantiate and the next wipe.
  int instantiated;
};

// Instantiate: seed_material = entropy XOR personalization (padded with
// zeros to 48 bytes); Key and V from the update of the all-zero state.
// entropy: exactly CTR_DRBG_SEED_BYTES full-entropy bytes. personalization
// may be null when personalizationBytes is 0. Returns 1, or 0 (changing
// nothing) when personalizationBytes exceeds CTR_DRBG_SEED_BYTES.
int CtrDrbgInstantiate(CtrDrbg *drbg, const unsigned char *entropy,
                       const unsigned char *personalization, size_t personalizationBytes);

// Reseed with CTR_DRBG_SEED_BYTES fresh full-entropy bytes and optional
// additional input (at most CTR_DRBG_SEED_BYTES). Returns 1, or 0
// (changing nothing) for additional input too long or a state not
// instantiated. Wipes the intermediate values it computed.
int CtrDrbgReseed(CtrDrbg *drbg, const unsigned char *entropy,
                  const unsigned char *additional, size_t additionalBytes);

// Generate count bytes (0 to CTR_DRBG_MAX_REQUEST_BYTES) into out, with
// optional additional input (at most CTR_DRBG_SEED_BYTES), V counting as
// one 128-bit big-endian integer that wraps. Returns 1, or 0 with out
// untouched for count or additional input too long, a state not
// instantiated, or one whose reseed counter has passed
// CTR_DRBG_RESEED_INTERVAL (a reseed is required).
int CtrDrbgGenerate(CtrDrbg *drbg, unsigned char *out, size_t count,
                    const unsigned char *additional, size_t additionalBytes);

// Wipes the whole state; it is then not instantiated.
void CtrDrbgWipe(CtrDrbg *drbg);

// The known-answer self-test of the AES in use and of instantiate,
// generate and reseed against fixed vectors. Returns 1 when every answer
// matches, else 0.
int CtrDrbgSelfTest(void);

#endif
