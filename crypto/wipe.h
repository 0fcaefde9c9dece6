// The one wipe for secrets, in every folder: the primitives' and the
// generator's contexts, key schedules, digests and the locals that held key
// material, the request server's answer buffer, the client library's pipe
// name. crypto/ includes no Windows header, so it cannot use
// SecureZeroMemory, which makes the same promise.
//
// Stores through a volatile pointer, so that the compiler cannot drop them
// as dead even when the memory is freed or goes out of scope right after.
// Takes time proportional to bytes only, never to what the memory holds.
#ifndef HAVLO_CRYPTO_WIPE_H
#define HAVLO_CRYPTO_WIPE_H

#include <stddef.h>

// Sets bytes bytes from memory on to zero.
inline void Wipe(void *memory, size_t bytes) {
  volatile unsigned char *p = static_cast<volatile unsigned char *>(memory);
  for (size_t i = 0; i < bytes; i++) p[i] = 0;
}

#endif
