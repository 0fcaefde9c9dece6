// The two implementations behind aes256.h, each with the contract of the
// call it is named after; aes256.cpp chooses between them. Only the
// processor one needs a processor with AES instructions.
#ifndef HAVLO_CRYPTO_AES256_PATHS_H
#define HAVLO_CRYPTO_AES256_PATHS_H

#include <stddef.h>
#include <stdint.h>

// The counter (high, low), one 128-bit integer, plus one, without a
// branch. The empty asm hides the new low half from the optimiser, which
// would otherwise count a loop's iterations on it and end the loop on a
// comparison of the secret counter: a branch whose outcome only the
// number of blocks decides, but one that tools which follow secrets
// through the program rightly cannot tell from a leak.
inline void CounterIncrement(uint64_t *high, uint64_t *low) {
  uint64_t next = *low + 1;
  __asm__("" : "+r"(next));
  *high += (uint64_t)(next == 0);
  *low = next;
}

// The bitsliced AES (aes256_soft.cpp): any processor.
void Aes256ExpandKeySoftware(const unsigned char *key, unsigned char *schedule);
void Aes256CtrBlocksSoftware(const unsigned char *schedule, unsigned char *counter,
                             unsigned char *out, size_t blocks);

// The AES instructions (aes256_ni.cpp). Aes256ProcessorHasInstructions
// asks cpuid and returns 1 when the other two may be called; on a
// processor that is not x86 it returns 0 and the other two are absent.
int Aes256ProcessorHasInstructions(void);
void Aes256ExpandKeyInstructions(const unsigned char *key, unsigned char *schedule);
void Aes256CtrBlocksInstructions(const unsigned char *schedule, unsigned char *counter,
                                 unsigned char *out, size_t blocks);

#endif
