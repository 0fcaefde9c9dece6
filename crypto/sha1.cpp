// SHA-1 compression and padding. See sha1.h.
#include "crypto/sha1.h"

#include <string.h>

#include "crypto/byteorder.h"
#include "crypto/wipe.h"

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Gives the sixteen words of block the big-endian reading that the
// compression needs, unless the host already lays them out that way.
void ConvertWords(Sha1Context *context, int words) {
  if (context->byteOrder == 1) return;
  for (int i = 0; i < words; i++) context->block[i] = ByteSwap32(context->block[i]);
}

// The four step functions of FIPS 180-1 and their constants.
#define SHA1_F0(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHA1_F1(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F2(b, c, d) (((b) & (c)) | (((b) | (c)) & (d)))
#define SHA1_F3(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_K0 0x5A827999u
#define SHA1_K1 0x6ED9EBA1u
#define SHA1_K2 0x8F1BBCDCu
#define SHA1_K3 0xCA62C1D6u

// Message schedule over a 16-word window: word t (t >= 16) replaces word
// t - 16 in place.
#define SHA1_W(t) (w[(t) & 15])
#define SHA1_EXPAND(t)                                                     \
  (SHA1_W(t) = Rotl(SHA1_W((t) + 13) ^ SHA1_W((t) + 8) ^ SHA1_W((t) + 2) ^ \
                        SHA1_W(t),                                         \
                    1))

// One step with the roles of a..e rotated by the caller, so that no
// variable is moved between steps.
#define SHA1_STEP(a, b, c, d, e, f, k, word)      \
  do {                                            \
    (e) += Rotl(a, 5) + f(b, c, d) + (k) + (word); \
    (b) = Rotl(b, 30);                            \
  } while (0)

#define SHA1_FIVE(t, f, k, word)                   \
  SHA1_STEP(a, b, c, d, e, f, k, word(t));         \
  SHA1_STEP(e, a, b, c, d, f, k, word((t) + 1));   \
  SHA1_STEP(d, e, a, b, c, f, k, word((t) + 2));   \
  SHA1_STEP(c, d, e, a, b, f, k, word((t) + 3));   \
  SHA1_STEP(b, c, d, e, a, f, k, word((t) + 4))

// Adds the compression of sixteen message words into chain. w is the
// caller's local copy of the words, which the message schedule overwrites.
void Compress(uint32_t *chain, uint32_t *w) {
  uint32_t a = chain[0];
  uint32_t b = chain[1];
  uint32_t c = chain[2];
  uint32_t d = chain[3];
  uint32_t e = chain[4];

  SHA1_FIVE(0, SHA1_F0, SHA1_K0, SHA1_W);
  SHA1_FIVE(5, SHA1_F0, SHA1_K0, SHA1_W);
  SHA1_FIVE(10, SHA1_F0, SHA1_K0, SHA1_W);
  SHA1_STEP(a, b, c, d, e, SHA1_F0, SHA1_K0, SHA1_W(15));
  SHA1_STEP(e, a, b, c, d, SHA1_F0, SHA1_K0, SHA1_EXPAND(16));
  SHA1_STEP(d, e, a, b, c, SHA1_F0, SHA1_K0, SHA1_EXPAND(17));
  SHA1_STEP(c, d, e, a, b, SHA1_F0, SHA1_K0, SHA1_EXPAND(18));
  SHA1_STEP(b, c, d, e, a, SHA1_F0, SHA1_K0, SHA1_EXPAND(19));

  SHA1_FIVE(20, SHA1_F1, SHA1_K1, SHA1_EXPAND);
  SHA1_FIVE(25, SHA1_F1, SHA1_K1, SHA1_EXPAND);
  SHA1_FIVE(30, SHA1_F1, SHA1_K1, SHA1_EXPAND);
  SHA1_FIVE(35, SHA1_F1, SHA1_K1, SHA1_EXPAND);

  SHA1_FIVE(40, SHA1_F2, SHA1_K2, SHA1_EXPAND);
  SHA1_FIVE(45, SHA1_F2, SHA1_K2, SHA1_EXPAND);
  SHA1_FIVE(50, SHA1_F2, SHA1_K2, SHA1_EXPAND);
  SHA1_FIVE(55, SHA1_F2, SHA1_K2, SHA1_EXPAND);

  SHA1_FIVE(60, SHA1_F3, SHA1_K3, SHA1_EXPAND);
  SHA1_FIVE(65, SHA1_F3, SHA1_K3, SHA1_EXPAND);
  SHA1_FIVE(70, SHA1_F3, SHA1_K3, SHA1_EXPAND);
  SHA1_FIVE(75, SHA1_F3, SHA1_K3, SHA1_EXPAND);

  chain[0] += a;
  chain[1] += b;
  chain[2] += c;
  chain[3] += d;
  chain[4] += e;
}

// Compresses block, whose words have been converted.
void CompressBlock(Sha1Context *context) {
  uint32_t w[16];
  memcpy(w, context->block, sizeof w);
  Compress(context->chain, w);
}

// Compresses 64 bytes straight from the caller's memory: reading them as
// big-endian words into the local copy is the conversion, and the bytes
// need not pass through block first.
void CompressBytes(Sha1Context *context, const unsigned char *bytes) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = Load32Be(bytes + 4 * i);
  Compress(context->chain, w);
}

unsigned char *BlockBytes(Sha1Context *context) {
  return reinterpret_cast<unsigned char *>(context->block);
}

}  // namespace

/* see sha1.h */
void Sha1Init(Sha1Context *context) {
  context->chain[0] = 0x67452301u;
  context->chain[1] = 0xEFCDAB89u;
  context->chain[2] = 0x98BADCFEu;
  context->chain[3] = 0x10325476u;
  context->chain[4] = 0xC3D2E1F0u;
  context->bitCountLow = 0;
  context->bitCountHigh = 0;
  context->byteOrder = HAVLO_BIG_ENDIAN_HOST;
}

/* see sha1.h */
void Sha1Update(Sha1Context *context, const unsigned char *data, int32_t length) {
  if (length <= 0) return;
  uint32_t n = (uint32_t)length;
  uint32_t waiting = (context->bitCountLow >> 3) & 63;
  uint32_t low = context->bitCountLow + (n << 3);
  if (low < context->bitCountLow) context->bitCountHigh++;
  context->bitCountLow = low;
  context->bitCountHigh += n >> 29;

  unsigned char *block = BlockBytes(context);
  if (waiting > 0) {
    if (n < SHA1_BLOCK_BYTES - waiting) {
      memcpy(block + waiting, data, n);
      return;
    }
    uint32_t fill = SHA1_BLOCK_BYTES - waiting;
    memcpy(block + waiting, data, fill);
    ConvertWords(context, 16);
    CompressBlock(context);
    data += fill;
    n -= fill;
  }
  while (n >= SHA1_BLOCK_BYTES) {
    CompressBytes(context, data);
    data += SHA1_BLOCK_BYTES;
    n -= SHA1_BLOCK_BYTES;
  }
  if (n > 0) memcpy(block, data, n);
}

/* see sha1.h */
void Sha1Final(unsigned char *digest, Sha1Context *context) {
  unsigned char *block = BlockBytes(context);
  uint32_t waiting = (context->bitCountLow >> 3) & 63;
  block[waiting] = 0x80;
  if (waiting >= 56) {
    memset(block + waiting + 1, 0, SHA1_BLOCK_BYTES - waiting - 1);
    ConvertWords(context, 16);
    CompressBlock(context);
    memset(block, 0, 56);
  } else {
    memset(block + waiting + 1, 0, 55 - waiting);
  }
  // Words 14 and 15 are already the big-endian 64-bit length once stored as
  // numbers, so only the fourteen message words are converted.
  ConvertWords(context, 14);
  context->block[14] = context->bitCountHigh;
  context->block[15] = context->bitCountLow;
  CompressBlock(context);

  for (int i = 0; i < 5; i++) Store32Be(digest + 4 * i, context->chain[i]);
  Wipe(context, sizeof *context);
}
