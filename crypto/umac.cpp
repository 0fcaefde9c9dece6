// UMAC-64: key derivation, the three hash layers, the pad. See umac.h.
//
// Map of this file, in the order a message flows through it:
//   key derivation  - UmacKdf key streams, UmacCreate
//   NH              - 32-byte steps, the 128-byte staging buffer, blocks
//   polynomial      - modulo p64 over the NH results of a long message
//   inner product   - modulo p36, the 32-bit tag word of each stream
//   pad             - AES of the nonce, one cached block for two nonces
#include "crypto/umac.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "crypto/byteorder.h"

namespace {

const uint64_t kP64 = 0xFFFFFFFFFFFFFFC5ull;  // 2^64 - 59
const uint64_t kP36 = 0x0000000FFFFFFFFBull;  // 2^36 - 5
const uint64_t kMask36 = 0x0000000FFFFFFFFFull;
const uint64_t kPolyKeyMask = 0x01FFFFFF01FFFFFFull;
const uint64_t kPolySplitThreshold = 0xFFFFFFFF00000000ull;  // 2^64 - 2^32
const uint32_t kNhStep = 32;

// Index bytes of the derived key streams.
const unsigned char kKdfNh = 0;
const unsigned char kKdfPoly = 1;
const unsigned char kKdfInnerProduct = 2;
const unsigned char kKdfTranslation = 3;
const unsigned char kKdfPad = 128;
const uint32_t kKdfPolyBytes = 160;
const uint32_t kKdfInnerProductBytes = 160;

void Wipe(void *p, size_t n) {
  volatile unsigned char *bytes = static_cast<volatile unsigned char *>(p);
  for (size_t i = 0; i < n; i++) bytes[i] = 0;
}

/* ---- key derivation ---------------------------------------------------- */

// Writes count bytes of the key stream of one index: B1, B2, ... where B0 is
// fifteen zero bytes and the index, and each block is the encryption of the
// one before. The first bytes of a stream do not depend on count.
void UmacKdf(const AesKeySchedule *schedule, unsigned char index, uint32_t count,
             unsigned char *out) {
  unsigned char block[AES_BLOCK_SIZE] = {0};
  block[AES_BLOCK_SIZE - 1] = index;
  while (count > 0) {
    AesEncryptBlock(block, block, schedule);
    uint32_t take = count < AES_BLOCK_SIZE ? count : AES_BLOCK_SIZE;
    memcpy(out, block, take);
    out += take;
    count -= take;
  }
  Wipe(block, sizeof block);
}

/* ---- NH ---------------------------------------------------------------- */

// Adds NH of bytes (a multiple of 32) to both accumulators. key is the NH
// key from the word that belongs to the first step: stream 0 pairs message
// words j and 4 + j with key words j and 4 + j of the step, stream 1 with
// the same key shifted by four words. The four words stream 1 reads beyond
// the step are stream 0's first four of the next step, so they are carried.
void NhSteps(const uint32_t *key, const unsigned char *m, uint32_t bytes,
             uint64_t *sum) {
  uint64_t s0 = sum[0];
  uint64_t s1 = sum[1];
  uint32_t k0 = key[0], k1 = key[1], k2 = key[2], k3 = key[3];
  for (uint32_t done = 0; done < bytes; done += kNhStep, key += 8, m += kNhStep) {
    uint32_t k4 = key[4], k5 = key[5], k6 = key[6], k7 = key[7];
    uint32_t k8 = key[8], k9 = key[9], k10 = key[10], k11 = key[11];
    uint32_t m0 = Load32Le(m), m1 = Load32Le(m + 4);
    uint32_t m2 = Load32Le(m + 8), m3 = Load32Le(m + 12);
    uint32_t m4 = Load32Le(m + 16), m5 = Load32Le(m + 20);
    uint32_t m6 = Load32Le(m + 24), m7 = Load32Le(m + 28);
    s0 += (uint64_t)(uint32_t)(k0 + m0) * (uint32_t)(k4 + m4) +
          (uint64_t)(uint32_t)(k1 + m1) * (uint32_t)(k5 + m5) +
          (uint64_t)(uint32_t)(k2 + m2) * (uint32_t)(k6 + m6) +
          (uint64_t)(uint32_t)(k3 + m3) * (uint32_t)(k7 + m7);
    s1 += (uint64_t)(uint32_t)(k4 + m0) * (uint32_t)(k8 + m4) +
          (uint64_t)(uint32_t)(k5 + m1) * (uint32_t)(k9 + m5) +
          (uint64_t)(uint32_t)(k6 + m2) * (uint32_t)(k10 + m6) +
          (uint64_t)(uint32_t)(k7 + m3) * (uint32_t)(k11 + m7);
    k0 = k8;
    k1 = k9;
    k2 = k10;
    k3 = k11;
  }
  sum[0] = s0;
  sum[1] = s1;
}

// Adds n bytes to the open NH block (at most 1024 in all). Bytes are hashed
// in multiples of 128: from the staging buffer once it fills, and straight
// from the caller's memory for whole runs of 128.
void NhAppend(UmacContext *c, const unsigned char *data, uint32_t n) {
  if (n == 0) return;
  if (c->nhBuffered + n < UMAC_NH_BUFFER) {
    memcpy(c->nhBuffer + c->nhBuffered, data, n);
    c->nhBuffered += n;
    return;
  }
  if (c->nhBuffered > 0) {
    uint32_t fill = UMAC_NH_BUFFER - c->nhBuffered;
    memcpy(c->nhBuffer + c->nhBuffered, data, fill);
    NhSteps(c->nhKey + c->nhHashed / 4, c->nhBuffer, UMAC_NH_BUFFER, c->nhSum);
    c->nhHashed += UMAC_NH_BUFFER;
    data += fill;
    n -= fill;
  }
  uint32_t whole = n & ~(uint32_t)(UMAC_NH_BUFFER - 1);
  NhSteps(c->nhKey + c->nhHashed / 4, data, whole, c->nhSum);
  c->nhHashed += whole;
  memcpy(c->nhBuffer, data + whole, n - whole);
  c->nhBuffered = n - whole;
}

// Closes the open block: hashes what is buffered with zeros up to the next
// multiple of 32, and adds the length term 8 * L for the real length L (the
// zero fill does not count). Leaves the NH state empty.
void NhClose(UmacContext *c, uint64_t *result) {
  if (c->nhBuffered > 0) {
    uint32_t padded = (c->nhBuffered + kNhStep - 1) & ~(kNhStep - 1);
    memset(c->nhBuffer + c->nhBuffered, 0, padded - c->nhBuffered);
    NhSteps(c->nhKey + c->nhHashed / 4, c->nhBuffer, padded, c->nhSum);
    c->nhHashed += c->nhBuffered;
  }
  uint64_t lengthTerm = 8 * (uint64_t)c->nhHashed;
  result[0] = c->nhSum[0] + lengthTerm;
  result[1] = c->nhSum[1] + lengthTerm;
  c->nhBuffered = 0;
  c->nhHashed = 0;
  c->nhSum[0] = 0;
  c->nhSum[1] = 0;
}

// NH of a whole 1024-byte block in the caller's memory, with the NH state
// empty: one pass, no copy.
void NhWholeBlock(const UmacContext *c, const unsigned char *data, uint64_t *result) {
  result[0] = 8 * (uint64_t)UMAC_NH_BLOCK;
  result[1] = 8 * (uint64_t)UMAC_NH_BLOCK;
  NhSteps(c->nhKey, data, UMAC_NH_BLOCK, result);
}

/* ---- polynomial hash --------------------------------------------------- */

// y * k + m modulo p64, with y and the result only partly reduced: any
// 64-bit value congruent to the accumulator. k's halves are below 2^25, so
// every partial product fits in 64 bits, and 2^64 counts as 59.
uint64_t PolyStep(uint64_t y, uint64_t k, uint64_t m) {
  uint32_t yh = (uint32_t)(y >> 32), yl = (uint32_t)y;
  uint32_t kh = (uint32_t)(k >> 32), kl = (uint32_t)k;
  uint64_t cross = (uint64_t)kh * yl + (uint64_t)yh * kl;
  uint64_t r = ((uint64_t)kh * yh + (cross >> 32)) * 59 + (uint64_t)kl * yl;
  uint64_t shifted = cross << 32;
  r += shifted;
  if (r < shifted) r += 59;
  r += m;
  if (r < m) r += 59;
  return r;
}

// Feeds one block's NH results into both accumulators. A result of
// 2^64 - 2^32 or more could exceed p64, so it enters as the two terms
// p64 - 1 and m - 59.
void PolyFeed(UmacContext *c, const uint64_t *nh) {
  for (int s = 0; s < 2; s++) {
    uint64_t m = nh[s];
    uint64_t y = c->polyAccum[s];
    if (m >= kPolySplitThreshold) {
      y = PolyStep(y, c->polyKey[s], kP64 - 1);
      m -= 59;
    }
    c->polyAccum[s] = PolyStep(y, c->polyKey[s], m);
  }
}

/* ---- inner-product hash ------------------------------------------------ */

// The 32-bit tag word of one stream for the 64-bit value v.
uint32_t InnerProduct(const uint64_t *key, uint32_t translation, uint64_t v) {
  uint64_t t = key[0] * (v >> 48) + key[1] * ((v >> 32) & 0xFFFF) +
               key[2] * ((v >> 16) & 0xFFFF) + key[3] * (v & 0xFFFF);
  uint64_t r = (t & kMask36) + 5 * (t >> 36);
  if (r >= kP36) r -= kP36;
  return (uint32_t)r ^ translation;
}

/* ---- pad --------------------------------------------------------------- */

// The 8-byte pad of a nonce: one half of the AES block of the nonce with
// its low bit cleared; that bit chooses the half. The last block is cached.
const unsigned char *PadOf(UmacContext *c, const unsigned char *nonce) {
  unsigned char block[UMAC_NONCE_SIZE];
  memcpy(block, nonce, UMAC_NONCE_SIZE);
  block[7] &= 0xFE;
  if (memcmp(block, c->pdfNonce, UMAC_NONCE_SIZE) != 0) {
    memcpy(c->pdfNonce, block, UMAC_NONCE_SIZE);
    AesEncryptBlock(c->pdfNonce, c->pdfCache, &c->pdfKey);
  }
  return c->pdfCache + 8 * (nonce[7] & 1);
}

}  // namespace

/* see umac.h */
UmacContext *UmacPlaceContext(unsigned char *allocation) {
  uintptr_t distance =
      UMAC_CONTEXT_ALIGNMENT - (uintptr_t)allocation % UMAC_CONTEXT_ALIGNMENT;
  allocation[distance - 1] = (unsigned char)distance;
  return reinterpret_cast<UmacContext *>(allocation + distance);
}

/* see umac.h */
unsigned char *UmacContextAllocation(UmacContext *context) {
  unsigned char *start = reinterpret_cast<unsigned char *>(context);
  return start - start[-1];
}

/* see umac.h */
UmacContext *UmacCreate(const unsigned char *key) {
  unsigned char *allocation =
      static_cast<unsigned char *>(malloc(sizeof(UmacContext) + UMAC_CONTEXT_ALIGNMENT));
  if (allocation == nullptr) return nullptr;
  UmacContext *c = UmacPlaceContext(allocation);

  AesKeySchedule schedule;
  AesExpandKey(key, &schedule);
  unsigned char stream[4 * UMAC_NH_KEY_WORDS];

  UmacKdf(&schedule, kKdfPad, AES128_KEY_SIZE, stream);
  AesExpandKey(stream, &c->pdfKey);
  memset(c->pdfNonce, 0, sizeof c->pdfNonce);
  AesEncryptBlock(c->pdfNonce, c->pdfCache, &c->pdfKey);

  memset(c, 0, offsetof(UmacContext, pdfCache));
  UmacKdf(&schedule, kKdfNh, sizeof stream, stream);
  for (int i = 0; i < UMAC_NH_KEY_WORDS; i++) c->nhKey[i] = Load32Be(stream + 4 * i);
  UmacKdf(&schedule, kKdfPoly, kKdfPolyBytes, stream);
  for (int s = 0; s < 2; s++) {
    c->polyKey[s] = Load64Be(stream + 24 * s) & kPolyKeyMask;
    c->polyAccum[s] = 1;
  }
  UmacKdf(&schedule, kKdfInnerProduct, kKdfInnerProductBytes, stream);
  for (int s = 0; s < 2; s++) {
    for (int j = 0; j < 4; j++) {
      c->ipKey[4 * s + j] = Load64Be(stream + 32 + 64 * s + 8 * j) % kP36;
    }
  }
  UmacKdf(&schedule, kKdfTranslation, 8, stream);
  c->ipTrans[0] = Load32Be(stream);
  c->ipTrans[1] = Load32Be(stream + 4);

  Wipe(stream, sizeof stream);
  Wipe(&schedule, sizeof schedule);
  return c;
}

/* see umac.h */
int UmacUpdate(UmacContext *c, const unsigned char *data, int32_t length) {
  uint32_t n = (uint32_t)length;
  if (c->msgLen + n <= UMAC_NH_BLOCK) {
    NhAppend(c, data, n);
    c->msgLen += n;
    return 1;
  }
  // Bytes already in the open block; a first block of exactly 1024 bytes
  // stays open until now, so that a 1024-byte message needs no polynomial.
  uint32_t held = c->msgLen == UMAC_NH_BLOCK ? UMAC_NH_BLOCK : c->msgLen % UMAC_NH_BLOCK;
  if (held + n >= UMAC_NH_BLOCK) {
    uint64_t nh[2];
    if (held > 0) {
      uint32_t rest = UMAC_NH_BLOCK - held;
      NhAppend(c, data, rest);
      NhClose(c, nh);
      PolyFeed(c, nh);
      c->msgLen += rest;
      data += rest;
      n -= rest;
    }
    while (n >= UMAC_NH_BLOCK) {
      NhWholeBlock(c, data, nh);
      PolyFeed(c, nh);
      c->msgLen += UMAC_NH_BLOCK;
      data += UMAC_NH_BLOCK;
      n -= UMAC_NH_BLOCK;
    }
  }
  NhAppend(c, data, n);
  c->msgLen += n;
  return 1;
}

/* see umac.h */
int UmacFinal(UmacContext *c, unsigned char *tag, const unsigned char *nonce) {
  uint64_t v[2];
  if (c->msgLen <= UMAC_NH_BLOCK) {
    NhClose(c, v);
  } else {
    if (c->msgLen % UMAC_NH_BLOCK != 0) {
      uint64_t nh[2];
      NhClose(c, nh);
      PolyFeed(c, nh);
    }
    for (int s = 0; s < 2; s++) {
      v[s] = c->polyAccum[s] >= kP64 ? c->polyAccum[s] - kP64 : c->polyAccum[s];
    }
  }
  Store32Be(tag, InnerProduct(c->ipKey, c->ipTrans[0], v[0]));
  Store32Be(tag + 4, InnerProduct(c->ipKey + 4, c->ipTrans[1], v[1]));
  UmacReset(c);
  const unsigned char *pad = PadOf(c, nonce);
  for (int i = 0; i < UMAC_TAG_SIZE; i++) tag[i] ^= pad[i];
  return 1;
}

/* see umac.h */
int UmacReset(UmacContext *c) {
  c->nhBuffered = 0;
  c->nhHashed = 0;
  c->nhSum[0] = 0;
  c->nhSum[1] = 0;
  c->msgLen = 0;
  c->polyAccum[0] = 1;
  c->polyAccum[1] = 1;
  return 1;
}

/* see umac.h */
int UmacDelete(UmacContext *context) {
  if (context == nullptr) return 1;
  // The context holds every key derived from the generator's key.
  Wipe(context, sizeof *context);
  free(UmacContextAllocation(context));
  return 1;
}
