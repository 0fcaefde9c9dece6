// Helpers shared by the crypto tests: hex text, the reference byte stream,
// and random splits of a message over several update calls.
#ifndef HAVLO_TESTS_CRYPTO_TEST_SUPPORT_H
#define HAVLO_TESTS_CRYPTO_TEST_SUPPORT_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes FromHex(const std::string &hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

inline std::string ToHex(const unsigned char *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

inline std::string ToHex(const Bytes &b) { return ToHex(b.data(), b.size()); }

inline Bytes RandomBytes(std::mt19937 &rng, size_t n) {
  Bytes out(n);
  for (auto &b : out) b = (unsigned char)rng();
  return out;
}

// Cuts total bytes into pieces for successive update calls: zero-length
// pieces, single bytes and pieces that straddle block boundaries all occur.
inline std::vector<int32_t> RandomSplit(std::mt19937 &rng, int32_t total) {
  std::vector<int32_t> pieces;
  int32_t left = total;
  while (left > 0) {
    int32_t piece;
    switch (rng() % 4) {
      case 0: piece = 0; break;
      case 1: piece = 1 + (int32_t)(rng() % 8); break;
      case 2: piece = 1 + (int32_t)(rng() % 200); break;
      default: piece = 1 + (int32_t)(rng() % 1500); break;
    }
    if (piece > left) piece = left;
    pieces.push_back(piece);
    left -= piece;
  }
  pieces.push_back(0);
  return pieces;
}

#endif
