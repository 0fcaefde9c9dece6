// Byte-order helpers shared by every part of havlo.
//
// Multi-byte values that cross a buffer (samples, nonces, request records,
// digests, key streams) are never read or written through a cast: they go
// through these helpers, so the result is the same on any host. memcpy of a
// fixed size compiles to a single load or store where the host allows it.
#ifndef HAVLO_CRYPTO_BYTEORDER_H
#define HAVLO_CRYPTO_BYTEORDER_H

#include <stdint.h>
#include <string.h>

// The host's byte order, fixed at compile time.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define HAVLO_BIG_ENDIAN_HOST 1
#else
#define HAVLO_BIG_ENDIAN_HOST 0
#endif

inline uint32_t ByteSwap32(uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) |
         (x << 24);
}

// A 32-bit word as it lies in memory, in the host's order.
inline uint32_t LoadHost32(const unsigned char *p) {
  uint32_t x;
  memcpy(&x, p, 4);
  return x;
}

inline void StoreHost32(unsigned char *p, uint32_t x) {
  memcpy(p, &x, 4);
}

// Little-endian: first byte least significant.
inline uint32_t Load32Le(const unsigned char *p) {
#if HAVLO_BIG_ENDIAN_HOST
  return ByteSwap32(LoadHost32(p));
#else
  return LoadHost32(p);
#endif
}

inline void Store32Le(unsigned char *p, uint32_t x) {
#if HAVLO_BIG_ENDIAN_HOST
  StoreHost32(p, ByteSwap32(x));
#else
  StoreHost32(p, x);
#endif
}

inline uint64_t Load64Le(const unsigned char *p) {
  return (uint64_t)Load32Le(p) | ((uint64_t)Load32Le(p + 4) << 32);
}

inline void Store64Le(unsigned char *p, uint64_t x) {
  Store32Le(p, (uint32_t)x);
  Store32Le(p + 4, (uint32_t)(x >> 32));
}

// Big-endian: first byte most significant.
inline uint32_t Load32Be(const unsigned char *p) {
#if HAVLO_BIG_ENDIAN_HOST
  return LoadHost32(p);
#else
  return ByteSwap32(LoadHost32(p));
#endif
}

inline void Store32Be(unsigned char *p, uint32_t x) {
#if HAVLO_BIG_ENDIAN_HOST
  StoreHost32(p, x);
#else
  StoreHost32(p, ByteSwap32(x));
#endif
}

inline uint64_t Load64Be(const unsigned char *p) {
  return ((uint64_t)Load32Be(p) << 32) | (uint64_t)Load32Be(p + 4);
}

inline void Store64Be(unsigned char *p, uint64_t x) {
  Store32Be(p, (uint32_t)(x >> 32));
  Store32Be(p + 4, (uint32_t)x);
}

#endif
