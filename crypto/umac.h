// UMAC-64: the keyed hash that conditions the generator's input.
//
// A tag is defined only by this code and the key; no outside party verifies
// one. Three layers run as two independent streams that give four tag bytes
// each: NH over blocks of up to 1024 bytes, a polynomial hash modulo
// p64 = 2^64 - 59 over the NH results of a longer message, and an
// inner-product hash modulo p36 = 2^36 - 5 that turns 64 bits into 32. The
// tag is then XORed with an 8-byte pad that depends only on the key and the
// nonce. AES-128 under the caller's key derives every key; AES-128 under the
// derived pad key makes the pad.
//
// No operation locks or reports anything; a context is used by one thread
// at a time. UmacUpdate refuses what it cannot hash: a negative length, or
// one that would take the message beyond UMAC_MAX_MESSAGE_BYTES.
//
// Timing: the hash layers' time depends on the message's length, not on its
// bytes or the keys, but for two things: an NH result of 2^64 - 2^32 or
// more (one block in four billion) takes one more polynomial step, and the
// compiler may turn the polynomial's carries and the final subtractions of
// the polynomial and inner-product layers into branches. The pad is the table
// AES of aes.h, which is not constant-time (aes.h says why that is
// acceptable for havlo's keys); a nonce whose block differs from the last
// one costs one more encryption, which tells only the nonce, the
// generator's counter. UmacCreate reduces key words modulo p36 with a
// division whose time on 32-bit x86 depends on the key.
#ifndef HAVLO_CRYPTO_UMAC_H
#define HAVLO_CRYPTO_UMAC_H

#include <stdint.h>

#include "crypto/aes.h"

#define UMAC_KEY_BYTES 16
#define UMAC_TAG_BYTES 8
#define UMAC_NONCE_BYTES 8
#define UMAC_NH_BLOCK_BYTES 1024
#define UMAC_NH_BUFFER_BYTES 128
#define UMAC_NH_KEY_WORDS 260
// The longest message: its length must fit msgLen.
#define UMAC_MAX_MESSAGE_BYTES 0xFFFFFFFFu
// UmacCreate places a context on a multiple of this many bytes.
#define UMAC_CONTEXT_ALIGNMENT 32

struct UmacContext {
  // Hash part.
  uint32_t nhKey[UMAC_NH_KEY_WORDS];  // key-stream bytes as big-endian words
  unsigned char nhBuffer[UMAC_NH_BUFFER_BYTES];  // bytes of the open block not yet hashed
  uint32_t nhBuffered;  // bytes in nhBuffer; below 128 between calls
  uint32_t nhHashed;    // bytes of the open block already in nhSum
  // 1 when the message is the 1 to 32 bytes of one UmacUpdate: nhSum then
  // holds the closed block's NH results, length term included, and
  // nhBuffer its bytes all the same, for a further UmacUpdate. Else 0.
  uint32_t nhClosed;
  uint64_t nhSum[2];    // NH accumulators of streams 0 and 1
  uint64_t polyKey[2];  // polynomial keys, clamped by 0x01FFFFFF01FFFFFF
  uint64_t polyAccum[2];  // polynomial accumulators, congruent modulo p64
  // Inner-product keys below p36, key j of stream s at 2 * j + s: one
  // 16-byte load takes key j of both streams.
  uint64_t ipKey[8];
  uint32_t ipTrans[2];  // XORed onto the inner-product results
  uint32_t msgLen;      // bytes of the current message (below 2^32)
  // Pad part. Always: pdfCache = AES-128 under pdfKey of pdfNonce.
  unsigned char pdfCache[16];
  unsigned char pdfNonce[16];  // nonce with the selector bit cleared, 8 zeros
  AesKeySchedule pdfKey;
};

// Returns a new context for the 16-byte key, ready for its first message,
// or null when memory is exhausted.
UmacContext *UmacCreate(const unsigned char *key);

// Appends length bytes to the current message. The tag depends only on the
// bytes in order, never on how they were split over calls. Returns 1, or 0
// (changing nothing) for a negative length or one that would make the
// message longer than UMAC_MAX_MESSAGE_BYTES.
int UmacUpdate(UmacContext *context, const unsigned char *data, int32_t length);

// Writes the 8-byte tag of the current message under the 8-byte nonce
// (overwriting whatever tag held) and starts a new, empty message.
// Nonces that differ only in the low bit of their last byte share one AES
// encryption. Returns 1.
int UmacFinal(UmacContext *context, unsigned char *tag, const unsigned char *nonce);

// Discards the current message and starts a new, empty one; keys and the
// pad cache stay. Returns 1.
int UmacReset(UmacContext *context);

// Frees a context from UmacCreate; does nothing for null. Returns 1.
int UmacDelete(UmacContext *context);

// Placement of a context inside its allocation, which is
// sizeof(UmacContext) + UMAC_CONTEXT_ALIGNMENT bytes long. The context
// starts at the first multiple of UMAC_CONTEXT_ALIGNMENT after the start of
// the allocation (a whole alignment in when the allocation starts on one),
// and the byte just before it holds that distance, 1 to 32.
// UmacPlaceContext writes the distance and returns the context's address;
// UmacContextAllocation reads it back and returns the allocation's start.
UmacContext *UmacPlaceContext(unsigned char *allocation);
unsigned char *UmacContextAllocation(UmacContext *context);

#endif
