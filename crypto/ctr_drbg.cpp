// CTR_DRBG (SP 800-90A Rev. 1, 10.2.1) over the constant-time AES-256 of
// aes256.h, without a derivation function. ctr_len is the block length:
// V counts as one 128-bit integer.
//
// Generate encrypts the output blocks and the three blocks of its final
// update in one counter run, since the key does not change between them.
#include "crypto/ctr_drbg.h"

#include <string.h>

#include "crypto/aes256.h"
#include "crypto/wipe.h"

namespace {

const int kUpdateBlocks = CTR_DRBG_SEED_BYTES / AES256_BLOCK_BYTES;

// The second half of CTR_DRBG_Update: temp (the seedlen bytes of key
// stream) XOR provided data becomes the new Key and V. Wipes temp.
void TakeUpdate(CtrDrbg *drbg, unsigned char *temp, const unsigned char *provided) {
  for (int i = 0; i < CTR_DRBG_SEED_BYTES; i++) temp[i] ^= provided[i];
  Aes256ExpandKey(temp, drbg->roundKeys);
  memcpy(drbg->v, temp + AES256_KEY_BYTES, sizeof drbg->v);
  Wipe(temp, CTR_DRBG_SEED_BYTES);
}

// CTR_DRBG_Update(provided, Key, V); provided is seedlen bytes.
void Update(CtrDrbg *drbg, const unsigned char *provided) {
  unsigned char temp[CTR_DRBG_SEED_BYTES];
  Aes256CtrBlocks(drbg->roundKeys, drbg->v, temp, kUpdateBlocks);
  TakeUpdate(drbg, temp, provided);
}

// input (up to seedlen bytes) padded with zeros to seedlen, XOR entropy
// when entropy is not null.
void SeedMaterial(unsigned char *material, const unsigned char *entropy,
                  const unsigned char *input, size_t inputBytes) {
  memset(material, 0, CTR_DRBG_SEED_BYTES);
  if (inputBytes > 0) memcpy(material, input, inputBytes);
  if (entropy) {
    for (int i = 0; i < CTR_DRBG_SEED_BYTES; i++) material[i] ^= entropy[i];
  }
}

}  // namespace

// See ctr_drbg.h.
int CtrDrbgInstantiate(CtrDrbg *drbg, const unsigned char *entropy,
                       const unsigned char *personalization, size_t personalizationBytes) {
  if (personalizationBytes > CTR_DRBG_SEED_BYTES) return 0;
  unsigned char material[CTR_DRBG_SEED_BYTES];
  SeedMaterial(material, entropy, personalization, personalizationBytes);
  unsigned char zeroKey[AES256_KEY_BYTES] = {0};
  Aes256ExpandKey(zeroKey, drbg->roundKeys);
  memset(drbg->v, 0, sizeof drbg->v);
  Update(drbg, material);
  Wipe(material, sizeof material);
  drbg->reseedCounter = 1;
  drbg->instantiated = 1;
  return 1;
}

// See ctr_drbg.h.
int CtrDrbgReseed(CtrDrbg *drbg, const unsigned char *entropy,
                  const unsigned char *additional, size_t additionalBytes) {
  if (!drbg->instantiated || additionalBytes > CTR_DRBG_SEED_BYTES) return 0;
  unsigned char material[CTR_DRBG_SEED_BYTES];
  SeedMaterial(material, entropy, additional, additionalBytes);
  Update(drbg, material);
  Wipe(material, sizeof material);
  drbg->reseedCounter = 1;
  return 1;
}

// See ctr_drbg.h.
int CtrDrbgGenerate(CtrDrbg *drbg, unsigned char *out, size_t count,
                    const unsigned char *additional, size_t additionalBytes) {
  if (!drbg->instantiated || count > CTR_DRBG_MAX_REQUEST_BYTES ||
      additionalBytes > CTR_DRBG_SEED_BYTES || drbg->reseedCounter > CTR_DRBG_RESEED_INTERVAL) {
    return 0;
  }
  // Additional input, when there is any, goes into both updates; without
  // it the final update's provided data is seedlen zeros.
  unsigned char provided[CTR_DRBG_SEED_BYTES];
  SeedMaterial(provided, nullptr, additional, additionalBytes);
  if (additionalBytes > 0) Update(drbg, provided);

  size_t fullBlocks = count / AES256_BLOCK_BYTES;
  size_t tailBytes = count % AES256_BLOCK_BYTES;
  Aes256CtrBlocks(drbg->roundKeys, drbg->v, out, fullBlocks);
  unsigned char last[AES256_BLOCK_BYTES + CTR_DRBG_SEED_BYTES];
  size_t tailBlocks = tailBytes > 0 ? 1 : 0;
  Aes256CtrBlocks(drbg->roundKeys, drbg->v, last, tailBlocks + kUpdateBlocks);
  memcpy(out + AES256_BLOCK_BYTES * fullBlocks, last, tailBytes);
  TakeUpdate(drbg, last + AES256_BLOCK_BYTES * tailBlocks, provided);
  Wipe(last, sizeof last);
  Wipe(provided, sizeof provided);
  drbg->reseedCounter++;
  return 1;
}

// See ctr_drbg.h.
void CtrDrbgWipe(CtrDrbg *drbg) { Wipe(drbg, sizeof *drbg); }
