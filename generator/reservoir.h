// The output reservoir: a 248-byte ring of generator output, holding at
// most 247 bytes, handed out in the order appended, each byte once.
// Part of the generator state, guarded by GeneratorLock.
#ifndef HAVLO_GENERATOR_RESERVOIR_H
#define HAVLO_GENERATOR_RESERVOIR_H

#include <windows.h>
#include <stdint.h>

#define RESERVOIR_STORAGE_BYTES 248

// Copies count bytes of output into destination, waiting for the generator
// to exist, to be seeded and to produce as long as needed. Returns count;
// 0 at once for a count of 0 or less; fewer than count only when
// GeneratorStop has been called (the bytes copied until then). Takes
// GeneratorLock itself, and never holds it while waiting.
int32_t ReservoirRead(unsigned char *destination, int32_t count);

// As ReservoirRead, but waits for output for about waitMs at most in all
// (to within GENERATOR_RECHECK_MS), so that the caller can look between
// calls whether the bytes are still wanted. Returns the number of bytes
// copied, 0 to count: fewer than count when the time is up or GeneratorStop
// has been called. INFINITE waits as ReservoirRead does.
int32_t ReservoirReadWithin(unsigned char *destination, int32_t count, DWORD waitMs);

// A manual-reset event that is set while a ReservoirRead waits for output
// (from its first wait for an append until it returns) and reset while
// none does: the gatherer does not pause while someone waits. Made on
// first use, by a reader or the gatherer; null if it cannot be made.
HANDLE ReservoirDemandEvent(void);

// ReservoirFull for a caller that does not hold GeneratorLock: takes it
// itself. 0 before GeneratorInit.
int ReservoirFullNow(void);

// The rest is called with GeneratorLock held.

// Stores up to count bytes in order, as many as fit, and drops the rest;
// then wakes waiting readers. A full reservoir stores nothing and wakes
// nobody.
void ReservoirAppend(const unsigned char *source, int32_t count);

// Copies the smaller of count and the bytes held, in order, and returns
// that number.
int32_t ReservoirTake(unsigned char *destination, int32_t count);

// The number of bytes held, 0 to 247.
int32_t ReservoirHeldBytes(void);

// 1 when one more byte would not fit, else 0.
int ReservoirFull(void);

// 1 when the generator is seeded and the reservoir is not empty, else 0.
int ReservoirHasData(void);

// Makes the reservoir empty (both positions at the start).
void ReservoirEmpty(void);

#endif
