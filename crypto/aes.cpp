// AES-128 key expansion and the column-wise cipher. See aes.h.
//
// Every table is computed at compile time from the definitions of FIPS 197
// (the multiplicative inverse in GF(2^8) followed by the affine map), so no
// table is copied from anywhere and none is written at run time.
#include "crypto/aes.h"

#include "crypto/byteorder.h"

namespace {

constexpr uint8_t XTime(uint8_t x) {
  return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
  return (uint8_t)((x << n) | (x >> (8 - n)));
}

constexpr uint32_t Rotl32(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

struct AesTables {
  uint8_t sbox[256];
  // Full-round tables: for s = sbox[x], table[0][x] holds the bytes
  // 2s, s, s, 3s from least to most significant (the first column of
  // MixColumns applied to s); tables 1 to 3 hold it rotated by one, two and
  // three byte positions.
  uint32_t round[4][256];
  // x^(i-1) in GF(2^8) for i = 1..30; AES-128 uses the first ten.
  uint8_t roundConstant[30];
};

constexpr AesTables MakeAesTables() {
  AesTables t{};
  // Powers of the generator 3 give logarithms, and with them inverses.
  uint8_t power[255] = {};
  uint8_t logarithm[256] = {};
  uint8_t p = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = p;
    logarithm[p] = (uint8_t)i;
    p = (uint8_t)(p ^ XTime(p));
  }
  for (int x = 0; x < 256; x++) {
    uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
    t.sbox[x] = (uint8_t)(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^
                          Rotl8(inverse, 3) ^ Rotl8(inverse, 4) ^ 0x63);
  }
  for (int x = 0; x < 256; x++) {
    uint8_t s = t.sbox[x];
    uint8_t s2 = XTime(s);
    uint8_t s3 = (uint8_t)(s2 ^ s);
    uint32_t column = (uint32_t)s2 | ((uint32_t)s << 8) | ((uint32_t)s << 16) |
                      ((uint32_t)s3 << 24);
    t.round[0][x] = column;
    t.round[1][x] = Rotl32(column, 8);
    t.round[2][x] = Rotl32(column, 16);
    t.round[3][x] = Rotl32(column, 24);
  }
  uint8_t c = 1;
  for (int i = 0; i < 30; i++) {
    t.roundConstant[i] = c;
    c = XTime(c);
  }
  return t;
}

constexpr AesTables kAes = MakeAesTables();

// One column of a full round (SubBytes, ShiftRows and MixColumns) from
// byte 0 of column c, byte 1 of c + 1, byte 2 of c + 2 and byte 3 of c + 3.
// The four tables are indexed through the one array, so that a single base
// address serves all of them.
inline uint32_t FullRoundColumn(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  return kAes.round[0][c0 & 0xFF] ^ kAes.round[1][(c1 >> 8) & 0xFF] ^
         kAes.round[2][(c2 >> 16) & 0xFF] ^ kAes.round[3][c3 >> 24];
}

// The S-box value of byte n (0 = least significant) of column word x, in
// byte n of the result and zero elsewhere. It is byte 1 of the table 0
// entry, moved into place with one shift.
inline uint32_t SubByteTo(uint32_t x, int n) {
  uint32_t entry = kAes.round[0][(x >> (8 * n)) & 0xFF];
  uint32_t placed = n >= 1 ? entry << (8 * (n - 1)) : entry >> 8;
  return placed & (0xFFu << (8 * n));
}

}  // namespace

/* see aes.h */
void AesExpandKey(const unsigned char *key, AesKeySchedule *schedule) {
  unsigned char *w = &schedule->roundKey[0][0];
  for (int i = 0; i < 16; i++) w[i] = key[i];
  for (int i = 4; i < 4 * (AES128_ROUNDS + 1); i++) {
    const unsigned char *previous = w + 4 * (i - 1);
    unsigned char t[4] = {previous[0], previous[1], previous[2], previous[3]};
    if (i % 4 == 0) {
      unsigned char first = t[0];
      t[0] = (unsigned char)(kAes.sbox[t[1]] ^ kAes.roundConstant[i / 4 - 1]);
      t[1] = kAes.sbox[t[2]];
      t[2] = kAes.sbox[t[3]];
      t[3] = kAes.sbox[first];
    }
    for (int j = 0; j < 4; j++) w[4 * i + j] = (unsigned char)(w[4 * (i - 4) + j] ^ t[j]);
  }
}

/* see aes.h */
void AesEncryptBlock(const unsigned char *in, unsigned char *out,
                     const AesKeySchedule *schedule) {
  // Columns are read little-endian: byte r of column c is state row r.
  const unsigned char *key = schedule->roundKey[0];
  uint32_t s0 = Load32Le(in) ^ Load32Le(key);
  uint32_t s1 = Load32Le(in + 4) ^ Load32Le(key + 4);
  uint32_t s2 = Load32Le(in + 8) ^ Load32Le(key + 8);
  uint32_t s3 = Load32Le(in + 12) ^ Load32Le(key + 12);

  // Unrolled, so that each round key lies at a fixed offset from schedule
  // and no register holds a round counter.
#pragma GCC unroll 9
  for (int round = 1; round < AES128_ROUNDS; round++) {
    key = schedule->roundKey[round];
    uint32_t n0 = FullRoundColumn(s0, s1, s2, s3) ^ Load32Le(key);
    uint32_t n1 = FullRoundColumn(s1, s2, s3, s0) ^ Load32Le(key + 4);
    uint32_t n2 = FullRoundColumn(s2, s3, s0, s1) ^ Load32Le(key + 8);
    uint32_t n3 = FullRoundColumn(s3, s0, s1, s2) ^ Load32Le(key + 12);
    s0 = n0;
    s1 = n1;
    s2 = n2;
    s3 = n3;
  }

  // Last round: SubBytes and ShiftRows without MixColumns.
  key = schedule->roundKey[AES128_ROUNDS];
  uint32_t o0 = SubByteTo(s0, 0) | SubByteTo(s1, 1) | SubByteTo(s2, 2) | SubByteTo(s3, 3);
  uint32_t o1 = SubByteTo(s1, 0) | SubByteTo(s2, 1) | SubByteTo(s3, 2) | SubByteTo(s0, 3);
  uint32_t o2 = SubByteTo(s2, 0) | SubByteTo(s3, 1) | SubByteTo(s0, 2) | SubByteTo(s1, 3);
  uint32_t o3 = SubByteTo(s3, 0) | SubByteTo(s0, 1) | SubByteTo(s1, 2) | SubByteTo(s2, 3);
  Store32Le(out, o0 ^ Load32Le(key));
  Store32Le(out + 4, o1 ^ Load32Le(key + 4));
  Store32Le(out + 8, o2 ^ Load32Le(key + 8));
  Store32Le(out + 12, o3 ^ Load32Le(key + 12));
}
