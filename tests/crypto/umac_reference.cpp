/*
 * Computes an 8-byte UMAC tag in plain, slow steps, and builds message blocks that hash to a
 * chosen value. RefDeriveKeys must fill the keys first; the other functions only read them. RefTag
 * hashes the message twice with different key parts: RefNh per 1024-byte block, RefPoly over the
 * block values of a longer message, then RefInnerProduct down to 32 bits. The two words, XORed
 * with RefPad's output for the nonce, are the tag.
 */
#include "umac_reference.h"

namespace {

Bytes KeyStream(const AesKeySchedule &schedule, unsigned char index, size_t count) {
  unsigned char block[16] = {0};
  block[15] = index;
  Bytes out;
  while (out.size() < count) {
    // Each output block is the input of the next, so the index matters only in the first
    // encryption and gives each key part its own stream.
    AesEncryptBlock(block, block, &schedule);
    out.insert(out.end(), block, block + 16);
  }
  out.resize(count);
  return out;
}

uint64_t BigEndian(const unsigned char *p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v = (v << 8) | p[i];
  return v;
}

uint32_t LittleEndian32(const unsigned char *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
         ((uint32_t)p[3] << 24);
}

uint64_t RefPoly(const RefUmacKeys &keys, int s, const std::vector<uint64_t> &blocks) {
  uint64_t k = keys.poly[s];
  // Starting at 1 makes leading zero blocks count: two blocks m1, m2 give k^2 + m1*k + m2.
  uint64_t y = 1;
  for (uint64_t m : blocks) {
    // Values this large take two steps, a marker and then the value less 59, so that 2^64 - 1 goes
    // in as 2^64 - 60.
    if (m >= 0xFFFFFFFF00000000ull) {
      y = RefAddMod(RefMulMod(y, k), kRefP64 - 1);
      y = RefAddMod(RefMulMod(y, k), m - 59);
    } else {
      y = RefAddMod(RefMulMod(y, k), m);
    }
  }
  return y;
}

uint32_t RefInnerProduct(const RefUmacKeys &keys, int s, uint64_t v) {
  uint64_t t = 0;
  // Takes v as four 16-bit digits, the highest first.
  for (int j = 0; j < 4; j++) t += keys.ip[4 * s + j] * ((v >> (48 - 16 * j)) & 0xFFFF);
  return (uint32_t)(t % kRefP36) ^ keys.trans[s];
}

}  // namespace

void RefDeriveKeys(const unsigned char *key, RefUmacKeys *keys) {
  AesKeySchedule schedule;
  AesExpandKey(key, &schedule);
  // 260 words: 256 for a 1024-byte block and 4 more because the second hash starts 4 words later.
  Bytes nh = KeyStream(schedule, 0, 1040);
  for (int i = 0; i < 260; i++) keys->nh[i] = (uint32_t)BigEndian(&nh[4 * i], 4);
  Bytes poly = KeyStream(schedule, 1, 160);
  // The mask keeps the low 25 bits of each 32-bit half.
  for (int s = 0; s < 2; s++) keys->poly[s] = BigEndian(&poly[24 * s], 8) & 0x01FFFFFF01FFFFFFull;
  Bytes ip = KeyStream(schedule, 2, 160);
  for (int s = 0; s < 2; s++) {
    for (int j = 0; j < 4; j++) keys->ip[4 * s + j] = BigEndian(&ip[32 + 64 * s + 8 * j], 8) % kRefP36;
  }
  Bytes trans = KeyStream(schedule, 3, 8);
  keys->trans[0] = (uint32_t)BigEndian(&trans[0], 4);
  keys->trans[1] = (uint32_t)BigEndian(&trans[4], 4);
  Bytes pad = KeyStream(schedule, 128, 16);
  AesExpandKey(pad.data(), &keys->pad);
}

uint64_t RefNh(const RefUmacKeys &keys, int s, const unsigned char *block, size_t length) {
  Bytes padded(block, block + length);
  // Rounds up to whole 32-byte steps: 33 bytes become 64, and 0 stay 0. The sum starts from the
  // unpadded bit length, which tells a short block from one that ends in real zeros.
  padded.resize((length + 31) / 32 * 32, 0);
  uint64_t sum = 8 * (uint64_t)length;
  for (size_t c = 0; c < padded.size() / 32; c++) {
    for (int j = 0; j < 4; j++) {
      // Both factors wrap modulo 2^32 before they are multiplied in 64 bits; RefCraftBlock relies
      // on that wrap.
      uint32_t a = keys.nh[8 * c + 4 * s + j] + LittleEndian32(&padded[32 * c + 4 * j]);
      uint32_t b = keys.nh[8 * c + 4 * s + 4 + j] + LittleEndian32(&padded[32 * c + 16 + 4 * j]);
      sum += (uint64_t)a * b;
    }
  }
  return sum;
}

uint64_t RefAddMod(uint64_t a, uint64_t b) {
  uint64_t sum = a + b;
  // With a and b below kRefP64 one subtraction is enough; sum < a catches a carry out of 64 bits,
  // which the unsigned subtraction then makes good.
  if (sum < a || sum >= kRefP64) sum -= kRefP64;
  return sum;
}

uint64_t RefMulMod(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  // Doubles and adds from the top bit, so no 128-bit product is needed: b = 5 gives a, 2a, then
  // 5a.
  for (int bit = 63; bit >= 0; bit--) {
    product = RefAddMod(product, product);
    if ((b >> bit) & 1) product = RefAddMod(product, a);
  }
  return product;
}

Bytes RefPad(const RefUmacKeys &keys, const unsigned char *nonce) {
  unsigned char block[16] = {0};
  for (int i = 0; i < 8; i++) block[i] = nonce[i];
  // The nonce's lowest bit is left out of the encryption and picks the half instead: last bytes 6
  // and 7 share one AES block and take its bytes 0-7 and 8-15.
  block[7] &= 0xFE;
  AesEncryptBlock(block, block, &keys.pad);
  int half = nonce[7] & 1;
  return Bytes(block + 8 * half, block + 8 * half + 8);
}

Bytes RefTag(const RefUmacKeys &keys, const Bytes &message, const unsigned char *nonce) {
  uint64_t v[2];
  // Up to 1024 bytes, the empty message included, RefPoly is skipped; 1025 bytes make two blocks,
  // the second of 1 byte.
  if (message.size() <= 1024) {
    for (int s = 0; s < 2; s++) v[s] = RefNh(keys, s, message.data(), message.size());
  } else {
    for (int s = 0; s < 2; s++) {
      std::vector<uint64_t> blocks;
      for (size_t at = 0; at < message.size(); at += 1024) {
        size_t length = message.size() - at < 1024 ? message.size() - at : 1024;
        blocks.push_back(RefNh(keys, s, message.data() + at, length));
      }
      v[s] = RefPoly(keys, s, blocks);
    }
  }
  Bytes tag(8);
  for (int s = 0; s < 2; s++) {
    uint32_t word = RefInnerProduct(keys, s, v[s]);
    for (int i = 0; i < 4; i++) tag[4 * s + i] = (unsigned char)(word >> (24 - 8 * i));
  }
  Bytes pad = RefPad(keys, nonce);
  for (int i = 0; i < 8; i++) tag[i] ^= pad[i];
  return tag;
}

// Returns a block for which RefNh with the same s gives target. length must be a multiple of 32,
// from 32 to 1024.
Bytes RefCraftBlock(const RefUmacKeys &keys, int s, size_t length, uint64_t target) {
  // Wanted factor values (key word + message word, modulo 2^32) of the
  // first step: hi * (2^32 - 1) + x + y = hi * 2^32 + lo.
  uint64_t rest = target - 8 * (uint64_t)length;
  // For rest = 3 * 2^32 + 5, hi is 3 and lowSum 8, so x = 8 and y = 0: 3 * (2^32 - 1) + 8 is rest
  // again. lowSum can exceed 32 bits, hence the split over x and y.
  uint32_t hi = (uint32_t)(rest >> 32);
  uint64_t lowSum = (rest & 0xFFFFFFFFull) + hi;
  uint32_t x = lowSum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)lowSum;
  uint32_t y = (uint32_t)(lowSum - x);
  uint32_t first[4] = {hi, 1, 1, 0};
  uint32_t second[4] = {0xFFFFFFFFu, x, y, 0};

  Bytes block(length);
  auto put = [&](size_t word, uint32_t value) {
    for (int i = 0; i < 4; i++) block[4 * word + i] = (unsigned char)(value >> (8 * i));
  };
  for (size_t c = 0; c < length / 32; c++) {
    for (int j = 0; j < 4; j++) {
      // After the first step a is 0, so those products vanish whatever b is.
      uint32_t a = c == 0 ? first[j] : 0;
      // Subtracting the key word cancels the addition in RefNh, modulo 2^32.
      put(8 * c + j, a - keys.nh[8 * c + 4 * s + j]);
      uint32_t b = c == 0 ? second[j] : 0x5EED0000u + (uint32_t)(8 * c + j);
      put(8 * c + 4 + j, b - keys.nh[8 * c + 4 * s + 4 + j]);
    }
  }
  return block;
}
