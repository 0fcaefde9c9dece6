// UMAC-64: key derivation, the three hash layers, the pad. See umac.h.
//
// Map of this file, in the order a message flows through it:
//   key derivation  - UmacKdf key streams, UmacCreate
//   NH              - 32-byte steps, the 128-byte staging buffer, blocks
//   polynomial      - modulo p64 over the NH results of a long message
//   inner product   - modulo p36, the 32-bit tag word of each stream
//   pad             - AES of the nonce, one cached block for two nonces
#include "crypto/umac.h"

// A checked build keeps its asserts whatever the build type says: a wrong
// NH count would read key words beyond nhKey and hash garbage in silence.
#if defined(HAVLO_CHECKED) && defined(NDEBUG)
#undef NDEBUG
#endif
#include <assert.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "crypto/byteorder.h"
#include "crypto/wipe.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- Key derivation

// Writes count bytes of the key stream of one index: B1, B2, ... where B0 is
// fifteen zero bytes and the index, and each block is the encryption of the
// one before. The first bytes of a stream do not depend on count.
void UmacKdf(const AesKeySchedule *schedule, unsigned char index, uint32_t count,
             unsigned char *out) {
  unsigned char block[AES_BLOCK_BYTES] = {0};
  block[AES_BLOCK_BYTES - 1] = index;
  while (count > 0) {
    AesEncryptBlock(block, block, schedule);
    uint32_t take = count < AES_BLOCK_BYTES ? count : AES_BLOCK_BYTES;
    memcpy(out, block, take);
    out += take;
    count -= take;
  }
  Wipe(block, sizeof block);
}

// ---- NH

// Adds NH of bytes (a multiple of 32) to both accumulators. key is the NH
// key from the word that belongs to the first step: stream 0 pairs message
// words j and 4 + j with key words j and 4 + j of the step, stream 1 with
// the same key shifted by four words. The four words stream 1 reads beyond
// the step are stream 0's first four of the next step, so they are carried.
// Each of the four products of a step has its own accumulator lane, summed
// at the end (addition modulo 2^64 does not care about the order), so that
// the compiler can do the four lanes at once where the processor allows.
void NhSteps(const uint32_t *key, const unsigned char *m, uint32_t bytes,
             uint64_t *sum) {
  // Lanes start at zero and sum joins them only at the end: a vector load
  // of freshly stored scalars would stall on store forwarding.
  uint64_t lane0[4] = {0, 0, 0, 0};
  uint64_t lane1[4] = {0, 0, 0, 0};
  uint32_t carried[4] = {key[0], key[1], key[2], key[3]};
  for (uint32_t done = 0; done < bytes; done += kNhStep, key += 8, m += kNhStep) {
    uint32_t low[4], high[4];
    for (int j = 0; j < 4; j++) {
      low[j] = Load32Le(m + 4 * j);
      high[j] = Load32Le(m + 16 + 4 * j);
    }
    for (int j = 0; j < 4; j++) {
      uint32_t middle = key[4 + j];
      uint32_t next = key[8 + j];
      lane0[j] += (uint64_t)(uint32_t)(carried[j] + low[j]) * (uint32_t)(middle + high[j]);
      lane1[j] += (uint64_t)(uint32_t)(middle + low[j]) * (uint32_t)(next + high[j]);
      carried[j] = next;
    }
  }
  sum[0] += lane0[0] + lane0[1] + lane0[2] + lane0[3];
  sum[1] += lane1[0] + lane1[1] + lane1[2] + lane1[3];
}

// Keeps GCC from vectorising a function's scalar products.
#if defined(__GNUC__) && !defined(__clang__)
#define HAVLO_NOT_VECTORISED __attribute__((optimize("no-tree-vectorize")))
#else
#define HAVLO_NOT_VECTORISED
#endif

// The same sums as NhSteps, one accumulator per stream, for the few steps
// that close a block. Their bytes were written into the buffer by word and
// byte stores just before (CopyShort, ZeroFill); a vector load over several
// such stores cannot take its bytes from them and waits until they have
// reached the cache, so these steps read words and stay scalar (scripts/bench
// times the tag of an 8-byte message).
HAVLO_NOT_VECTORISED void NhCloseSteps(const uint32_t *key, const unsigned char *m,
                                       uint32_t bytes, uint64_t *sum) {
  uint64_t s0 = 0;
  uint64_t s1 = 0;
  for (uint32_t done = 0; done < bytes; done += kNhStep, key += 8, m += kNhStep) {
    for (int j = 0; j < 4; j++) {
      uint32_t low = Load32Le(m + 4 * j);
      uint32_t high = Load32Le(m + 16 + 4 * j);
      s0 += (uint64_t)(uint32_t)(key[j] + low) * (uint32_t)(key[4 + j] + high);
      s1 += (uint64_t)(uint32_t)(key[4 + j] + low) * (uint32_t)(key[8 + j] + high);
    }
  }
  sum[0] += s0;
  sum[1] += s1;
}

// Copies n bytes, fewer than 128, into the staging buffer. The library's
// memcpy is an imported call in the 32-bit build whose set-up outweighs a
// copy of a few bytes.
void CopyShort(unsigned char *to, const unsigned char *from, uint32_t n) {
  assert(n < UMAC_NH_BUFFER_BYTES);
  for (; n >= 4; n -= 4, to += 4, from += 4) StoreHost32(to, LoadHost32(from));
  for (; n > 0; n--) *to++ = *from++;
}

// Adds n bytes to the open NH block (at most 1024 in all). Bytes are hashed
// in multiples of 128: from the staging buffer once it fills, and straight
// from the caller's memory for whole runs of 128.
void NhAppend(UmacContext *c, const unsigned char *data, uint32_t n) {
  assert(c->nhBuffered < UMAC_NH_BUFFER_BYTES);
  assert(c->nhHashed % UMAC_NH_BUFFER_BYTES == 0);
  // The key words of every step lie within nhKey only for a block of at
  // most 1024 bytes.
  assert(c->nhHashed + c->nhBuffered + n <= UMAC_NH_BLOCK_BYTES);
  if (n == 0) return;
  if (c->nhBuffered + n < UMAC_NH_BUFFER_BYTES) {
    CopyShort(c->nhBuffer + c->nhBuffered, data, n);
    c->nhBuffered += n;
    return;
  }
  if (c->nhBuffered > 0) {
    uint32_t fill = UMAC_NH_BUFFER_BYTES - c->nhBuffered;
    memcpy(c->nhBuffer + c->nhBuffered, data, fill);
    NhSteps(c->nhKey + c->nhHashed / 4, c->nhBuffer, UMAC_NH_BUFFER_BYTES, c->nhSum);
    c->nhHashed += UMAC_NH_BUFFER_BYTES;
    data += fill;
    n -= fill;
  }
  uint32_t whole = n & ~(uint32_t)(UMAC_NH_BUFFER_BYTES - 1);
  NhSteps(c->nhKey + c->nhHashed / 4, data, whole, c->nhSum);
  c->nhHashed += whole;
  memcpy(c->nhBuffer, data + whole, n - whole);
  c->nhBuffered = n - whole;
}

// Sets bytes from..to-1 of the buffer to zero, where to is a multiple of 4
// fewer than 32 bytes after from, in word stores rather than the library's
// memset (see CopyShort): the word that holds byte from keeps its bytes
// below it, the words after it become zero.
void ZeroFill(unsigned char *buffer, uint32_t from, uint32_t to) {
  assert(to % 4 == 0 && from <= to && to - from < kNhStep);
  uint32_t word = from & ~3u;
  uint32_t kept = from - word;
  if (kept > 0) {
    // kept is 1 to 3, so the shift stays below 32.
    Store32Le(buffer + word, Load32Le(buffer + word) & ((1u << (8 * kept)) - 1));
    word += 4;
  }
  for (; word < to; word += 4) StoreHost32(buffer + word, 0);
}

// Closes the open block: hashes what is buffered with zeros up to the next
// multiple of 32, and adds the length term 8 * L for the real length L (the
// zero fill does not count). Leaves the NH state empty.
void NhClose(UmacContext *c, uint64_t *result) {
  assert(c->nhBuffered < UMAC_NH_BUFFER_BYTES);
  assert(c->nhHashed % UMAC_NH_BUFFER_BYTES == 0);
  assert(c->nhHashed + c->nhBuffered <= UMAC_NH_BLOCK_BYTES);
  if (c->nhBuffered > 0) {
    uint32_t padded = (c->nhBuffered + kNhStep - 1) & ~(kNhStep - 1);
    ZeroFill(c->nhBuffer, c->nhBuffered, padded);
    NhCloseSteps(c->nhKey + c->nhHashed / 4, c->nhBuffer, padded, c->nhSum);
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

// The n bytes at p, 0 to 3, as the low bytes of a little-endian word whose
// other bytes are zero; no byte past p + n is read.
uint32_t LoadTailLe(const unsigned char *p, uint32_t n) {
  assert(n < 4);
  uint32_t word = 0;
  for (uint32_t i = 0; i < n; i++) word |= (uint32_t)p[i] << (8 * i);
  return word;
}

// Word j of a 32-byte step over the n bytes at data (0 to 32), zero past
// them: the zero fill of NhClose, taken from the caller's memory.
inline uint32_t StepWord(const unsigned char *data, uint32_t n, uint32_t j) {
  if (n >= 4 * j + 4) return Load32Le(data + 4 * j);
  return n > 4 * j ? LoadTailLe(data + 4 * j, n - 4 * j) : 0;
}

// NH results of a whole message of 1 to 32 bytes: one step over its words
// and zeros, and the length term; what NhClose gives for the same bytes
// buffered. The scalar form of NhShortMessage, for builds without SSE2 and
// as the checked build's reference.
[[maybe_unused]] HAVLO_NOT_VECTORISED void NhShortMessageScalar(const uint32_t *key,
                                                                const unsigned char *data,
                                                                uint32_t n, uint64_t *result) {
  uint64_t s0 = 8 * (uint64_t)n;
  uint64_t s1 = s0;
  // Unrolled, so that each word's test against n is one comparison with a
  // constant.
#pragma GCC unroll 4
  for (uint32_t j = 0; j < 4; j++) {
    uint32_t low = StepWord(data, n, j);
    uint32_t high = StepWord(data, n, 4 + j);
    s0 += (uint64_t)(uint32_t)(key[j] + low) * (uint32_t)(key[4 + j] + high);
    s1 += (uint64_t)(uint32_t)(key[4 + j] + low) * (uint32_t)(key[8 + j] + high);
  }
  result[0] = s0;
  result[1] = s1;
}

// Whether result holds NhShortMessageScalar's results, for the checked
// build's assert.
[[maybe_unused]] bool NhShortMessageAgrees(const uint32_t *key, const unsigned char *data,
                                           uint32_t n, const uint64_t *result) {
  uint64_t scalar[2];
  NhShortMessageScalar(key, data, n, scalar);
  return scalar[0] == result[0] && scalar[1] == result[1];
}

// NhShortMessageScalar's results, with SSE2 where there is SSE2. The words
// enter the vectors through 32-bit moves: a vector load would read past a
// short message, and could not take its bytes from the caller's smaller
// stores just before. pmuludq forms two products at once; each 64-bit lane
// is summed modulo 2^64, as NH asks.
void NhShortMessage(const uint32_t *key, const unsigned char *data, uint32_t n,
                    uint64_t *result) {
  assert(n >= 1 && n <= kNhStep);
#if defined(__SSE2__)
  __m128i low = _mm_set_epi32((int)StepWord(data, n, 3), (int)StepWord(data, n, 2),
                              (int)StepWord(data, n, 1), (int)StepWord(data, n, 0));
  __m128i high = _mm_set_epi32((int)StepWord(data, n, 7), (int)StepWord(data, n, 6),
                               (int)StepWord(data, n, 5), (int)StepWord(data, n, 4));
  __m128i key0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
  __m128i key1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + 4));
  __m128i key2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + 8));
  // Factors of word j in 32-bit lane j: stream 0 multiplies first0 by
  // second0, stream 1 first1 by second1.
  __m128i first0 = _mm_add_epi32(key0, low), second0 = _mm_add_epi32(key1, high);
  __m128i first1 = _mm_add_epi32(key1, low), second1 = _mm_add_epi32(key2, high);
  // The products of words 0 and 2 in the 64-bit lanes, plus those of
  // words 1 and 3, shifted down into them.
  __m128i sum0 = _mm_add_epi64(_mm_mul_epu32(first0, second0),
                               _mm_mul_epu32(_mm_srli_epi64(first0, 32),
                                             _mm_srli_epi64(second0, 32)));
  __m128i sum1 = _mm_add_epi64(_mm_mul_epu32(first1, second1),
                               _mm_mul_epu32(_mm_srli_epi64(first1, 32),
                                             _mm_srli_epi64(second1, 32)));
  __m128i both = _mm_add_epi64(_mm_unpacklo_epi64(sum0, sum1), _mm_unpackhi_epi64(sum0, sum1));
  // The length term, 8 * n, is at most 256.
  both = _mm_add_epi64(both, _mm_set1_epi64x((long long)(8 * n)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(result), both);
#else
  NhShortMessageScalar(key, data, n, result);
#endif
  assert(NhShortMessageAgrees(key, data, n, result));
}

// NH of a whole 1024-byte block in the caller's memory, with the NH state
// empty: one pass, no copy.
void NhWholeBlock(const UmacContext *c, const unsigned char *data, uint64_t *result) {
  assert(c->nhBuffered == 0 && c->nhHashed == 0);
  result[0] = 8 * (uint64_t)UMAC_NH_BLOCK_BYTES;
  result[1] = 8 * (uint64_t)UMAC_NH_BLOCK_BYTES;
  NhSteps(c->nhKey, data, UMAC_NH_BLOCK_BYTES, result);
}

// The bytes the open NH block must hold for msgLen: all of a message of
// at most 1024 bytes, else those after its last whole block (a full block
// is closed as soon as it fills).
[[maybe_unused]] uint32_t OpenBlockBytes(const UmacContext *c) {
  return c->msgLen <= UMAC_NH_BLOCK_BYTES ? c->msgLen : c->msgLen % UMAC_NH_BLOCK_BYTES;
}

// ---- Polynomial hash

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

// ---- Inner-product hash

// The 32-bit tag word of one stream for the 64-bit value v, with the
// stream's key j at key[2 * j]. Each key is below 2^36, so it splits into a
// low word and a high part below 16, and every product needs only a 32-bit
// multiplication: t = low + 2^32 * high with low = the sum of the low words
// times the 16-bit parts (each below 2^48, the sum below 2^50) and high =
// the sum of the high parts times the parts (below 4 * 15 * 2^16 < 2^22).
// So t < 2^54 and its upper word, (low >> 32) + high, is below 2^23.
[[maybe_unused]] uint32_t InnerProduct(const uint64_t *key, uint32_t translation, uint64_t v) {
  assert(key[0] < kP36 && key[2] < kP36 && key[4] < kP36 && key[6] < kP36);
  uint32_t p0 = (uint32_t)(v >> 48), p1 = (uint32_t)(v >> 32) & 0xFFFF;
  uint32_t p2 = (uint32_t)v >> 16, p3 = (uint32_t)v & 0xFFFF;
  uint64_t low = (uint64_t)(uint32_t)key[0] * p0 + (uint64_t)(uint32_t)key[2] * p1 +
                 (uint64_t)(uint32_t)key[4] * p2 + (uint64_t)(uint32_t)key[6] * p3;
  uint32_t high = (uint32_t)(key[0] >> 32) * p0 + (uint32_t)(key[2] >> 32) * p1 +
                  (uint32_t)(key[4] >> 32) * p2 + (uint32_t)(key[6] >> 32) * p3;
  uint32_t upper = (uint32_t)(low >> 32) + high;
  uint64_t t = ((uint64_t)upper << 32) | (uint32_t)low;
  // t mod 2^36 + 5 * (t >> 36), with t >> 36 = upper >> 4 below 2^19: the
  // sum is below 2^36 + 5 * 2^19, so one subtraction of p36 brings it
  // below p36.
  uint64_t r = (t & kMask36) + 5 * (upper >> 4);
  if (r >= kP36) r -= kP36;
  return (uint32_t)r ^ translation;
}

// Both tag words, stream 0's in the upper half, for the values v[0] and
// v[1]: InnerProduct of each stream.
uint64_t TagWords(const UmacContext *c, const uint64_t *v) {
#if defined(__SSE2__)
  // Each 64-bit lane is one stream, and pmuludq multiplies the lanes' low
  // words: the bounds are InnerProduct's. The values enter through 32-bit
  // moves, since they were just stored in halves.
  __m128i value = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)(uint32_t)v[0]),
                         _mm_cvtsi32_si128((int)(uint32_t)(v[0] >> 32))),
      _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)(uint32_t)v[1]),
                         _mm_cvtsi32_si128((int)(uint32_t)(v[1] >> 32))));
  __m128i halves = _mm_and_si128(value, _mm_set1_epi32(0xFFFF));
  // The 16-bit parts, most significant first, in the lanes' low words.
  __m128i part[4] = {_mm_srli_epi64(value, 48), _mm_srli_epi64(halves, 32),
                     _mm_srli_epi32(value, 16), halves};
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  for (int j = 0; j < 4; j++) {
    __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c->ipKey + 2 * j));
    low = _mm_add_epi64(low, _mm_mul_epu32(key, part[j]));
    high = _mm_add_epi64(high, _mm_mul_epu32(_mm_srli_epi64(key, 32), part[j]));
  }
  // t = low + 2^32 * high < 2^54; r = t mod 2^36 + 5 * (t >> 36) is below
  // 2^36 + 5 * 2^19, so (r + 5) >> 36 is 1 exactly when r >= p36, and 0
  // otherwise. Then r - p36 = r + 5 - 2^36, whose low word is that of
  // r + 5: only the low word of the result is kept.
  __m128i t = _mm_add_epi64(low, _mm_slli_epi64(high, 32));
  __m128i mask36 = _mm_set_epi32(0xF, -1, 0xF, -1);
  __m128i top = _mm_srli_epi64(t, 36);
  __m128i r = _mm_add_epi64(_mm_and_si128(t, mask36),
                            _mm_add_epi64(_mm_slli_epi64(top, 2), top));
  __m128i reduced = _mm_srli_epi64(_mm_add_epi64(r, _mm_set1_epi64x(5)), 36);
  r = _mm_add_epi64(r, _mm_add_epi64(_mm_slli_epi64(reduced, 2), reduced));
  uint32_t word0 = (uint32_t)_mm_cvtsi128_si32(r) ^ c->ipTrans[0];
  uint32_t word1 = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(r, 8)) ^ c->ipTrans[1];
  uint64_t words = ((uint64_t)word0 << 32) | word1;
#else
  uint64_t words = ((uint64_t)InnerProduct(c->ipKey, c->ipTrans[0], v[0]) << 32) |
                   InnerProduct(c->ipKey + 1, c->ipTrans[1], v[1]);
#endif
  // The checked build holds the vector form to the scalar one.
  assert(words == (((uint64_t)InnerProduct(c->ipKey, c->ipTrans[0], v[0]) << 32) |
                   InnerProduct(c->ipKey + 1, c->ipTrans[1], v[1])));
  return words;
}

// ---- Pad

// The 8-byte pad of a nonce, as a big-endian number: one half of the AES
// block of the nonce with its low bit cleared; that bit chooses the half.
// The last block is cached.
uint64_t PadOf(UmacContext *c, const unsigned char *nonce) {
  uint64_t block = Load64Be(nonce) & ~(uint64_t)1;
  if (block != Load64Be(c->pdfNonce)) {
    Store64Be(c->pdfNonce, block);
    AesEncryptBlock(c->pdfNonce, c->pdfCache, &c->pdfKey);
  }
  return Load64Be(c->pdfCache + 8 * (nonce[7] & 1));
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

  UmacKdf(&schedule, kKdfPad, AES128_KEY_BYTES, stream);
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
      c->ipKey[2 * j + s] = Load64Be(stream + 32 + 64 * s + 8 * j) % kP36;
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
  assert(c->nhHashed + c->nhBuffered == OpenBlockBytes(c));
  // A length past the bound would wrap msgLen and send the bytes to the
  // open block as if the message were short.
  if (length < 0 || (uint32_t)length > UMAC_MAX_MESSAGE_BYTES - c->msgLen) return 0;
  uint32_t n = (uint32_t)length;
  if (c->msgLen == 0 && n >= 1 && n <= kNhStep) {
    // The first 1 to 32 bytes of a message, perhaps all of it: NH from the
    // caller's words, so that a UmacFinal next need not read them back
    // from the buffer. They are buffered as well, in case more follow.
    assert(c->nhBuffered == 0 && c->nhClosed == 0);
    NhShortMessage(c->nhKey, data, n, c->nhSum);
    CopyShort(c->nhBuffer, data, n);
    c->nhBuffered = n;
    c->nhClosed = 1;
    c->msgLen = n;
    return 1;
  }
  if (c->nhClosed) {
    // More bytes: the buffer, not the closed sums, holds the open block.
    c->nhSum[0] = 0;
    c->nhSum[1] = 0;
    c->nhClosed = 0;
  }
  if (c->msgLen + n <= UMAC_NH_BLOCK_BYTES) {
    NhAppend(c, data, n);
    c->msgLen += n;
    return 1;
  }
  // Bytes already in the open block; a first block of exactly 1024 bytes
  // stays open until now, so that a 1024-byte message needs no polynomial.
  uint32_t held = c->msgLen == UMAC_NH_BLOCK_BYTES ? UMAC_NH_BLOCK_BYTES : c->msgLen % UMAC_NH_BLOCK_BYTES;
  if (held + n >= UMAC_NH_BLOCK_BYTES) {
    uint64_t nh[2];
    if (held > 0) {
      uint32_t rest = UMAC_NH_BLOCK_BYTES - held;
      NhAppend(c, data, rest);
      NhClose(c, nh);
      PolyFeed(c, nh);
      c->msgLen += rest;
      data += rest;
      n -= rest;
    }
    while (n >= UMAC_NH_BLOCK_BYTES) {
      NhWholeBlock(c, data, nh);
      PolyFeed(c, nh);
      c->msgLen += UMAC_NH_BLOCK_BYTES;
      data += UMAC_NH_BLOCK_BYTES;
      n -= UMAC_NH_BLOCK_BYTES;
    }
  }
  NhAppend(c, data, n);
  c->msgLen += n;
  assert(c->nhHashed + c->nhBuffered == OpenBlockBytes(c));
  return 1;
}

/* see umac.h */
int UmacFinal(UmacContext *c, unsigned char *tag, const unsigned char *nonce) {
  assert(c->nhHashed + c->nhBuffered == OpenBlockBytes(c));
  uint64_t v[2];
  if (c->nhClosed) {
    assert(c->msgLen == c->nhBuffered && c->msgLen <= kNhStep && c->nhHashed == 0);
    v[0] = c->nhSum[0];
    v[1] = c->nhSum[1];
  } else if (c->msgLen <= UMAC_NH_BLOCK_BYTES) {
    NhClose(c, v);
  } else {
    if (c->msgLen % UMAC_NH_BLOCK_BYTES != 0) {
      uint64_t nh[2];
      NhClose(c, nh);
      PolyFeed(c, nh);
    }
    for (int s = 0; s < 2; s++) {
      v[s] = c->polyAccum[s] >= kP64 ? c->polyAccum[s] - kP64 : c->polyAccum[s];
    }
  }
  uint64_t words = TagWords(c, v);
  UmacReset(c);
  Store64Be(tag, words ^ PadOf(c, nonce));
  return 1;
}

/* see umac.h */
int UmacReset(UmacContext *c) {
  c->nhBuffered = 0;
  c->nhHashed = 0;
  c->nhClosed = 0;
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
