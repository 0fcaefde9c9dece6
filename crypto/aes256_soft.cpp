// The bitsliced AES-256: eight blocks at a time, each bit plane of the
// state in one 128-bit vector of two 64-bit halves (GCC's vector
// extension: SSE2 registers on x86, pairs of words elsewhere).
//
// Layout: bit plane q[j] holds bit j of all 128 state bytes; the byte at
// offset i of block b (FIPS 197's input order, i = row + 4 * column) is
// at bit 16 * (b % 4) + i of half b / 4. Every step is then a fixed
// sequence of logical operations, shifts and multiplications by
// constants on whole words:
// SubBytes the S-box circuit, ShiftRows and MixColumns moves of bits
// within each block's 16-bit lane, AddRoundKey an XOR with the round key
// sliced the same way. Counters, keys and output pass through the same
// operations whatever their values.
#include <stdint.h>
#include <string.h>

#include "crypto/aes256.h"
#include "crypto/aes256_paths.h"
#include "crypto/byteorder.h"
#include "crypto/wipe.h"

namespace {

// One bit plane of eight blocks; the operators work on both halves.
typedef uint64_t Plane __attribute__((vector_size(16)));

const int kSlicedBlocks = 8;
const int kSlicedBytes = kSlicedBlocks * AES256_BLOCK_BYTES;
// The bytes of one half of a plane: four blocks.
const int kHalfBytes = kSlicedBytes / 2;

inline Plane Splat(uint64_t x) {
  Plane plane = {x, x};
  return plane;
}

// ---- The S-box as a circuit -------------------------------------------

// SubBytes on every byte of the planes: the 113-gate circuit of Boyar and
// Peralta ("A depth-16 circuit for the AES S-box", 2011): a linear input
// layer, a shared nonlinear middle of 32 ANDs, a linear output layer. Its
// u0 and s0 are the most significant bits.
void SubBytesSliced(Plane *q) {
  Plane u0 = q[7], u1 = q[6], u2 = q[5], u3 = q[4];
  Plane u4 = q[3], u5 = q[2], u6 = q[1], u7 = q[0];
  Plane t1 = u0 ^ u3, t2 = u0 ^ u5, t3 = u0 ^ u6, t4 = u3 ^ u5, t5 = u4 ^ u6;
  Plane t6 = t1 ^ t5, t7 = u1 ^ u2, t8 = u7 ^ t6, t9 = u7 ^ t7, t10 = t6 ^ t7;
  Plane t11 = u1 ^ u5, t12 = u2 ^ u5, t13 = t3 ^ t4, t14 = t6 ^ t11, t15 = t5 ^ t11;
  Plane t16 = t5 ^ t12, t17 = t9 ^ t16, t18 = u3 ^ u7, t19 = t7 ^ t18, t20 = t1 ^ t19;
  Plane t21 = u6 ^ u7, t22 = t7 ^ t21, t23 = t2 ^ t22, t24 = t2 ^ t10, t25 = t20 ^ t17;
  Plane t26 = t3 ^ t16, t27 = t1 ^ t12;
  Plane m1 = t13 & t6, m2 = t23 & t8, m3 = t14 ^ m1, m4 = t19 & u7, m5 = m4 ^ m1;
  Plane m6 = t3 & t16, m7 = t22 & t9, m8 = t26 ^ m6, m9 = t20 & t17, m10 = m9 ^ m6;
  Plane m11 = t1 & t15, m12 = t4 & t27, m13 = m12 ^ m11, m14 = t2 & t10, m15 = m14 ^ m11;
  Plane m16 = m3 ^ m2, m17 = m5 ^ t24, m18 = m8 ^ m7, m19 = m10 ^ m15, m20 = m16 ^ m13;
  Plane m21 = m17 ^ m15, m22 = m18 ^ m13, m23 = m19 ^ t25, m24 = m22 ^ m23, m25 = m22 & m20;
  Plane m26 = m21 ^ m25, m27 = m20 ^ m21, m28 = m23 ^ m25, m29 = m28 & m27, m30 = m26 & m24;
  Plane m31 = m20 & m23, m32 = m27 & m31, m33 = m27 ^ m25, m34 = m21 & m22, m35 = m24 & m34;
  Plane m36 = m24 ^ m25, m37 = m21 ^ m29, m38 = m32 ^ m33, m39 = m23 ^ m30, m40 = m35 ^ m36;
  Plane m41 = m38 ^ m40, m42 = m37 ^ m39, m43 = m37 ^ m38, m44 = m39 ^ m40, m45 = m42 ^ m41;
  Plane m46 = m44 & t6, m47 = m40 & t8, m48 = m39 & u7, m49 = m43 & t16, m50 = m38 & t9;
  Plane m51 = m37 & t17, m52 = m42 & t15, m53 = m45 & t27, m54 = m41 & t10, m55 = m44 & t13;
  Plane m56 = m40 & t23, m57 = m39 & t19, m58 = m43 & t3, m59 = m38 & t22, m60 = m37 & t20;
  Plane m61 = m42 & t1, m62 = m45 & t4, m63 = m41 & t2;
  Plane l0 = m61 ^ m62, l1 = m50 ^ m56, l2 = m46 ^ m48, l3 = m47 ^ m55, l4 = m54 ^ m58;
  Plane l5 = m49 ^ m61, l6 = m62 ^ l5, l7 = m46 ^ l3, l8 = m51 ^ m59, l9 = m52 ^ m53;
  Plane l10 = m53 ^ l4, l11 = m60 ^ l2, l12 = m48 ^ m51, l13 = m50 ^ l0, l14 = m52 ^ m61;
  Plane l15 = m55 ^ l1, l16 = m56 ^ l0, l17 = m57 ^ l1, l18 = m58 ^ l8, l19 = m63 ^ l4;
  Plane l20 = l0 ^ l1, l21 = l1 ^ l7, l22 = l3 ^ l12, l23 = l18 ^ l2, l24 = l15 ^ l9;
  Plane l25 = l6 ^ l10, l26 = l7 ^ l9, l27 = l8 ^ l10, l28 = l11 ^ l14, l29 = l11 ^ l17;
  q[7] = l6 ^ l24;
  q[6] = ~(l16 ^ l26);
  q[5] = ~(l19 ^ l28);
  q[4] = l6 ^ l21;
  q[3] = l20 ^ l22;
  q[2] = l25 ^ l29;
  q[1] = ~(l13 ^ l27);
  q[0] = ~(l6 ^ l23);
}

// ---- Moving between bytes and bit planes ------------------------------

// The bit planes of eight bytes (one little-endian word): bit i of the
// result is bit j of byte i. The multiplication gathers the eight bits,
// which sit 8 apart, into the top byte; no two partial products meet.
inline uint64_t GatherPlane(uint64_t word, int j) {
  return (((word >> j) & 0x0101010101010101u) * 0x0102040810204080u) >> 56;
}

// The inverse for one plane: bit i of bits lands at bit 8 * i.
inline uint64_t SpreadPlane(uint64_t bits) {
  bits = (bits | (bits << 28)) & 0x0000000F0000000Fu;
  bits = (bits | (bits << 14)) & 0x0003000300030003u;
  bits = (bits | (bits << 7)) & 0x0101010101010101u;
  return bits;
}

void Slice(const unsigned char *bytes, Plane *q) {
  for (int j = 0; j < 8; j++) {
    uint64_t halves[2] = {0, 0};
    for (int h = 0; h < 2; h++) {
      for (int w = 0; w < kHalfBytes / 8; w++) {
        uint64_t word = Load64Le(bytes + kHalfBytes * h + 8 * w);
        halves[h] |= GatherPlane(word, j) << (8 * w);
      }
    }
    Plane plane = {halves[0], halves[1]};
    q[j] = plane;
  }
}

void Unslice(const Plane *q, unsigned char *bytes) {
  for (int h = 0; h < 2; h++) {
    for (int w = 0; w < kHalfBytes / 8; w++) {
      uint64_t word = 0;
      for (int j = 0; j < 8; j++) word |= SpreadPlane((q[j][h] >> (8 * w)) & 0xFF) << j;
      Store64Le(bytes + kHalfBytes * h + 8 * w, word);
    }
  }
}

// A 16-byte round key as planes of one half, repeated in each block's
// lane.
void SliceRoundKey(const unsigned char *roundKey, uint64_t *planes) {
  uint64_t low = Load64Le(roundKey), high = Load64Le(roundKey + 8);
  for (int j = 0; j < 8; j++) {
    uint64_t lane = GatherPlane(low, j) | (GatherPlane(high, j) << 8);
    planes[j] = lane * 0x0001000100010001u;
  }
}

// ---- The round steps ---------------------------------------------------

// Each block's 16-bit lane rotated towards bit 0 by 4 * columns bits:
// column c takes what column c + columns held, within its row.
inline Plane RotateColumns(Plane x, int columns) {
  int down = 4 * columns, up = 16 - down;
  Plane lowMask = Splat((((uint64_t)1 << up) - 1) * 0x0001000100010001u);
  return ((x >> down) & lowMask) | ((x << up) & ~lowMask);
}

// Row r moves left by r columns: the byte at (r, c) takes (r, c + r).
inline Plane ShiftRowsPlane(Plane x) {
  const uint64_t row0 = 0x1111111111111111u;
  return (x & Splat(row0)) | RotateColumns(x & Splat(row0 << 1), 1) |
         RotateColumns(x & Splat(row0 << 2), 2) | RotateColumns(x & Splat(row0 << 3), 3);
}

// Within each column (four bits of a lane), row r takes row r + 1 (or
// r + 2) of the same column.
inline Plane RotateRows1(Plane x) {
  return ((x >> 1) & Splat(0x7777777777777777u)) | ((x << 3) & Splat(0x8888888888888888u));
}
inline Plane RotateRows2(Plane x) {
  return ((x >> 2) & Splat(0x3333333333333333u)) | ((x << 2) & Splat(0xCCCCCCCCCCCCCCCCu));
}

// b_r = 2 * a_r + 3 * a_{r+1} + a_{r+2} + a_{r+3}
//     = 2 * (a_r + a_{r+1}) + a_{r+1} + (a_{r+2} + a_{r+3}),
// where the last sum is (a_r + a_{r+1}) moved up two rows. Doubling in
// GF(2^8) over the planes: each plane takes the one below, and the top
// plane folds back into planes 0, 1, 3 and 4 (the polynomial 0x11B).
void MixColumnsSliced(Plane *q) {
  Plane next[8], sum[8];
  for (int j = 0; j < 8; j++) {
    next[j] = RotateRows1(q[j]);
    sum[j] = q[j] ^ next[j];
  }
  Plane top = sum[7];
  Plane doubled[8] = {top,          sum[0] ^ top, sum[1], sum[2] ^ top,
                      sum[3] ^ top, sum[4],       sum[5], sum[6]};
  for (int j = 0; j < 8; j++) q[j] = doubled[j] ^ next[j] ^ RotateRows2(sum[j]);
}

inline void AddRoundKeySliced(Plane *q, const uint64_t *roundKey) {
  for (int j = 0; j < 8; j++) q[j] ^= Splat(roundKey[j]);
}

void EncryptSliced(Plane *q, const uint64_t (*roundKeys)[8]) {
  AddRoundKeySliced(q, roundKeys[0]);
  for (int round = 1; round <= AES256_ROUNDS; round++) {
    SubBytesSliced(q);
    for (int j = 0; j < 8; j++) q[j] = ShiftRowsPlane(q[j]);
    if (round != AES256_ROUNDS) MixColumnsSliced(q);
    AddRoundKeySliced(q, roundKeys[round]);
  }
}

// SubBytes of one 4-byte word of the key expansion, through the circuit.
void SubWord(unsigned char *word) {
  Plane q[8];
  for (int j = 0; j < 8; j++) {
    uint64_t bits = 0;
    for (int i = 0; i < 4; i++) bits |= (uint64_t)((word[i] >> j) & 1) << i;
    q[j] = Splat(bits);
  }
  SubBytesSliced(q);
  for (int i = 0; i < 4; i++) {
    unsigned value = 0;
    for (int j = 0; j < 8; j++) value |= (unsigned)((q[j][0] >> i) & 1) << j;
    word[i] = (unsigned char)value;
  }
  Wipe(q, sizeof q);
}

}  // namespace

// See aes256_paths.h. FIPS 197's KeyExpansion with Nk = 8: every eighth
// word takes RotWord, SubWord and the round constant, every fourth after
// it SubWord alone.
void Aes256ExpandKeySoftware(const unsigned char *key, unsigned char *schedule) {
  memcpy(schedule, key, AES256_KEY_BYTES);
  unsigned char roundConstant = 1;
  for (int i = 8; i < 4 * (AES256_ROUNDS + 1); i++) {
    unsigned char temp[4];
    memcpy(temp, schedule + 4 * (i - 1), 4);
    if (i % 8 == 0) {
      unsigned char first = temp[0];
      temp[0] = temp[1];
      temp[1] = temp[2];
      temp[2] = temp[3];
      temp[3] = first;
      SubWord(temp);
      temp[0] ^= roundConstant;
      roundConstant = (unsigned char)(roundConstant << 1);
    } else if (i % 8 == 4) {
      SubWord(temp);
    }
    for (int k = 0; k < 4; k++) schedule[4 * i + k] = schedule[4 * (i - 8) + k] ^ temp[k];
    Wipe(temp, sizeof temp);
  }
}

// See aes256_paths.h.
void Aes256CtrBlocksSoftware(const unsigned char *schedule, unsigned char *counter,
                             unsigned char *out, size_t blocks) {
  uint64_t roundKeys[AES256_ROUNDS + 1][8];
  for (int round = 0; round <= AES256_ROUNDS; round++) {
    SliceRoundKey(schedule + AES256_BLOCK_BYTES * round, roundKeys[round]);
  }
  uint64_t high = Load64Be(counter), low = Load64Be(counter + 8);
  unsigned char batch[kSlicedBytes] = {0};
  Plane q[8];
  while (blocks > 0) {
    size_t count = blocks < (size_t)kSlicedBlocks ? blocks : (size_t)kSlicedBlocks;
    // Lanes past count encrypt what an earlier batch left there (or
    // zeros); their output is not used.
    for (size_t b = 0; b < count; b++) {
      CounterIncrement(&high, &low);
      Store64Be(batch + AES256_BLOCK_BYTES * b, high);
      Store64Be(batch + AES256_BLOCK_BYTES * b + 8, low);
    }
    Slice(batch, q);
    EncryptSliced(q, roundKeys);
    Unslice(q, batch);
    memcpy(out, batch, AES256_BLOCK_BYTES * count);
    out += AES256_BLOCK_BYTES * count;
    blocks -= count;
  }
  Store64Be(counter, high);
  Store64Be(counter + 8, low);
  Wipe(batch, sizeof batch);
  Wipe(q, sizeof q);
  Wipe(roundKeys, sizeof roundKeys);
}
