// AES-256 with the processor's AES instructions (AESENC, AESENCLAST,
// AESKEYGENASSIST), compiled for them with GCC's target attribute so that
// the rest of the program needs no processor beyond its baseline; called
// only after cpuid has reported them.
//
// Counter mode keeps eight blocks in flight: one AESENC has a latency of
// several cycles but a new one can start every cycle, so eight
// independent blocks fill the pipeline where one would leave it idle.
#include "crypto/aes256_paths.h"

#if defined(__i386__) || defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>
#include <stdint.h>

#include "crypto/aes256.h"
#include "crypto/byteorder.h"

#define HAVLO_AES_TARGET __attribute__((target("sse2,aes")))

// See aes256_paths.h: CPUID leaf 1, ECX bit 25 (AES), EDX bit 26 (SSE2).
int Aes256ProcessorHasInstructions(void) {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return (ecx & (1u << 25)) != 0 && (edx & (1u << 26)) != 0;
}

namespace {

// The running XOR of a schedule word's four 32-bit columns, each column
// with those before it: w[i] = w[i-Nk] ^ temp over one 128-bit row.
HAVLO_AES_TARGET inline __m128i ChainColumns(__m128i x) {
  x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
  x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
  return _mm_xor_si128(x, _mm_slli_si128(x, 4));
}

// The next even round key: RotWord, SubWord and the round constant of the
// previous odd one's last column (the assist's column 3).
HAVLO_AES_TARGET inline __m128i NextEvenKey(__m128i even, __m128i assisted) {
  return _mm_xor_si128(ChainColumns(even), _mm_shuffle_epi32(assisted, 0xFF));
}

// The next odd round key: SubWord alone of the new even one's last column
// (the assist's column 2, computed with a round constant of zero).
HAVLO_AES_TARGET inline __m128i NextOddKey(__m128i odd, __m128i even) {
  __m128i assisted = _mm_aeskeygenassist_si128(even, 0);
  return _mm_xor_si128(ChainColumns(odd), _mm_shuffle_epi32(assisted, 0xAA));
}

HAVLO_AES_TARGET inline __m128i LoadKey(const unsigned char *schedule, int round) {
  return _mm_loadu_si128((const __m128i *)(schedule + AES256_BLOCK_BYTES * round));
}

// One counter block: the big-endian 128-bit integer (high, low) as it
// lies in memory, its first eight bytes in the low half of the register.
HAVLO_AES_TARGET inline __m128i CounterBlock(uint64_t high, uint64_t low) {
  return _mm_set_epi64x((long long)__builtin_bswap64(low), (long long)__builtin_bswap64(high));
}

}  // namespace

// See aes256_paths.h. The immediate of AESKEYGENASSIST must be a
// constant, hence the unrolled rounds.
HAVLO_AES_TARGET void Aes256ExpandKeyInstructions(const unsigned char *key,
                                                  unsigned char *schedule) {
  __m128i even = _mm_loadu_si128((const __m128i *)key);
  __m128i odd = _mm_loadu_si128((const __m128i *)(key + 16));
  __m128i *out = (__m128i *)schedule;
  _mm_storeu_si128(out + 0, even);
  _mm_storeu_si128(out + 1, odd);
#define HAVLO_AES256_ROUND_PAIR(index, rcon)                      \
  even = NextEvenKey(even, _mm_aeskeygenassist_si128(odd, rcon)); \
  _mm_storeu_si128(out + 2 * (index), even);                      \
  if ((index) < 7) {                                              \
    odd = NextOddKey(odd, even);                                  \
    _mm_storeu_si128(out + 2 * (index) + 1, odd);                 \
  }
  HAVLO_AES256_ROUND_PAIR(1, 0x01)
  HAVLO_AES256_ROUND_PAIR(2, 0x02)
  HAVLO_AES256_ROUND_PAIR(3, 0x04)
  HAVLO_AES256_ROUND_PAIR(4, 0x08)
  HAVLO_AES256_ROUND_PAIR(5, 0x10)
  HAVLO_AES256_ROUND_PAIR(6, 0x20)
  HAVLO_AES256_ROUND_PAIR(7, 0x40)
#undef HAVLO_AES256_ROUND_PAIR
}

namespace {

// Encrypts the next width counter blocks into out, all in flight at once;
// width is a constant at each call, so the loops unroll. Each round key
// is read from the schedule where it is used rather than copied to a
// local array, which would leave key material on the stack.
HAVLO_AES_TARGET inline __attribute__((always_inline)) void CtrGroup(const unsigned char *schedule,
                                                                     uint64_t *high, uint64_t *low,
                                                                     unsigned char *out,
                                                                     const int width) {
  __m128i x[8];
  __m128i key = LoadKey(schedule, 0);
  for (int b = 0; b < width; b++) {
    CounterIncrement(high, low);
    x[b] = _mm_xor_si128(CounterBlock(*high, *low), key);
  }
  for (int round = 1; round < AES256_ROUNDS; round++) {
    key = LoadKey(schedule, round);
    for (int b = 0; b < width; b++) x[b] = _mm_aesenc_si128(x[b], key);
  }
  key = LoadKey(schedule, AES256_ROUNDS);
  for (int b = 0; b < width; b++) {
    x[b] = _mm_aesenclast_si128(x[b], key);
    _mm_storeu_si128((__m128i *)(out + AES256_BLOCK_BYTES * b), x[b]);
  }
}

}  // namespace

// See aes256_paths.h. Eight blocks at a time, then a group of four, two
// and one for what is left.
HAVLO_AES_TARGET void Aes256CtrBlocksInstructions(const unsigned char *schedule,
                                                  unsigned char *counter, unsigned char *out,
                                                  size_t blocks) {
  uint64_t high = Load64Be(counter), low = Load64Be(counter + 8);
  for (; blocks >= 8; blocks -= 8, out += 8 * AES256_BLOCK_BYTES)
    CtrGroup(schedule, &high, &low, out, 8);
  if (blocks >= 4) {
    CtrGroup(schedule, &high, &low, out, 4);
    blocks -= 4;
    out += 4 * AES256_BLOCK_BYTES;
  }
  if (blocks >= 2) {
    CtrGroup(schedule, &high, &low, out, 2);
    blocks -= 2;
    out += 2 * AES256_BLOCK_BYTES;
  }
  if (blocks >= 1) CtrGroup(schedule, &high, &low, out, 1);
  Store64Be(counter, high);
  Store64Be(counter + 8, low);
}

#else

int Aes256ProcessorHasInstructions(void) { return 0; }

#endif
