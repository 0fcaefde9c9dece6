// CTR_DRBG (SP 800-90A Rev. 1, 10.2.1) over the constant-time AES-256 of
// aes256.h, without a derivation function. ctr_len is the block length:
// V counts as one 128-bit integer.
//
// Generate encrypts the output blocks and the three blocks of its final
// update as one counter run, since the key does not change between them.
#include "crypto/ctr_drbg.h"

#include <assert.h>
#include <string.h>

#include "crypto/aes256.h"
#include "crypto/wipe.h"

namespace {

const int kUpdateBlocks = CTR_DRBG_SEED_BYTES / AES256_BLOCK_BYTES;
// Requests up to this long are made in one counter run with the final
// update's blocks: eight blocks, one group of the AES instructions.
const size_t kShortRequestBytes = 5 * AES256_BLOCK_BYTES;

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
void SeedMaterial(unsigned char *material, const unsigned char *entropy, const unsigned char *input,
                  size_t inputBytes) {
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
int CtrDrbgReseed(CtrDrbg *drbg, const unsigned char *entropy, const unsigned char *additional,
                  size_t additionalBytes) {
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

  // The output and the final update's key stream: in one counter run for
  // a short request, through a local buffer; for a longer one, the whole
  // blocks straight into out and the rest through the buffer.
  size_t direct = count > kShortRequestBytes ? count / AES256_BLOCK_BYTES : 0;
  if (direct > 0) Aes256CtrBlocks(drbg->roundKeys, drbg->v, out, direct);
  size_t rest = count - AES256_BLOCK_BYTES * direct;
  size_t restBlocks = (rest + AES256_BLOCK_BYTES - 1) / AES256_BLOCK_BYTES;
  unsigned char stream[kShortRequestBytes + CTR_DRBG_SEED_BYTES];
  assert(AES256_BLOCK_BYTES * (restBlocks + kUpdateBlocks) <= sizeof stream);
  Aes256CtrBlocks(drbg->roundKeys, drbg->v, stream, restBlocks + kUpdateBlocks);
  memcpy(out + AES256_BLOCK_BYTES * direct, stream, rest);
  TakeUpdate(drbg, stream + AES256_BLOCK_BYTES * restBlocks, provided);
  // TakeUpdate wiped the update's part of the stream, and provided holds
  // nothing but zeros past the additional input.
  Wipe(stream, AES256_BLOCK_BYTES * restBlocks);
  Wipe(provided, additionalBytes);
  drbg->reseedCounter++;
  return 1;
}

// See ctr_drbg.h.
void CtrDrbgWipe(CtrDrbg *drbg) { Wipe(drbg, sizeof *drbg); }
