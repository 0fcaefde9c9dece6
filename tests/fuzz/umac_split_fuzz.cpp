// libFuzzer target: the UMAC-64 tag of a message must not depend on how its
// bytes are split over UmacUpdate calls. Input: 16 key bytes, 8 nonce
// bytes, 4 bytes that seed the split, then the message.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "crypto/umac.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 28) return 0;
  const unsigned char *key = data;
  const unsigned char *nonce = data + 16;
  uint32_t seed;
  memcpy(&seed, data + 24, 4);
  const unsigned char *message = data + 28;
  int32_t length = (int32_t)(size - 28);

  UmacContext *whole = UmacCreate(key);
  UmacContext *pieces = UmacCreate(key);
  if (whole == nullptr || pieces == nullptr) abort();

  unsigned char expected[UMAC_TAG_BYTES];
  if (UmacUpdate(whole, message, length) != 1) abort();
  UmacFinal(whole, expected, nonce);

  int32_t at = 0;
  while (at < length) {
    seed = seed * 1103515245u + 12345u;
    int32_t piece = (int32_t)((seed >> 16) % 1100);
    if (piece > length - at) piece = length - at;
    if (UmacUpdate(pieces, message + at, piece) != 1) abort();
    at += piece;
  }
  unsigned char tag[UMAC_TAG_BYTES];
  UmacFinal(pieces, tag, nonce);
  if (memcmp(tag, expected, sizeof tag) != 0) abort();

  UmacDelete(whole);
  UmacDelete(pieces);
  return 0;
}
