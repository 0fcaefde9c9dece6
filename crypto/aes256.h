// AES-256 encryption in counter mode (FIPS 197), constant-time: the block
// cipher inside the client's deterministic generator (ctr_drbg.h).
//
// Two implementations behind one interface, chosen once per process on
// first use: the processor's AES instructions where cpuid reports them,
// else a bitsliced AES (aes256_soft.cpp), which computes the S-box as a
// Boolean circuit (Boyar and Peralta's 113-gate one) over eight blocks at
// a time and looks nothing up by a secret index. Neither takes a branch
// on, or an address from, the key, the counter or the output, so their
// time depends on the number of blocks only. The table-based AES of aes.h
// is not used here.
//
// Round keys are in one form for both implementations: the 60 words of
// the FIPS 197 key expansion in that standard's byte order, so that a
// schedule made by either serves the other. Nothing here allocates,
// locks or fails.
#ifndef HAVLO_CRYPTO_AES256_H
#define HAVLO_CRYPTO_AES256_H

#include <stddef.h>

#define AES256_KEY_BYTES 32
#define AES256_ROUNDS 14
#define AES256_BLOCK_BYTES 16
#define AES256_SCHEDULE_BYTES ((AES256_ROUNDS + 1) * AES256_BLOCK_BYTES)

// Expands a 32-byte key into the schedule (AES256_SCHEDULE_BYTES bytes).
// key and schedule may not overlap.
void Aes256ExpandKey(const unsigned char *key, unsigned char *schedule);

// Counter mode as SP 800-90A's CTR_DRBG runs it: for each of blocks
// blocks, counter (16 bytes, one big-endian 128-bit integer that wraps to
// zero) is incremented first and then encrypted into the next 16 bytes of
// out. On return counter holds the last value encrypted. out may not
// overlap counter or schedule.
void Aes256CtrBlocks(const unsigned char *schedule, unsigned char *counter, unsigned char *out,
                     size_t blocks);

// 1 when the processor's AES instructions are in use, 0 for the bitsliced
// implementation.
int Aes256UsesProcessorInstructions(void);

#ifdef HAVLO_CHECKED
// Test builds only. While on is 1, the bitsliced implementation is used
// even where the processor has AES instructions.
void Aes256ForceSoftware(int on);
// Test builds only. While on is 1, every encrypted block comes out with
// its first bit flipped: a cipher that computes a wrong answer, for
// showing that the self-tests catch one.
void Aes256InjectFault(int on);
#endif

#endif
