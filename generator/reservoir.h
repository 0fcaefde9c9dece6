// The output reservoir: a 248-byte ring of generator output, holding at
// most 247 bytes, handed out in the order appended, each byte once. Part
// of the generator's state: guarded by the generator's lock, which
// GeneratorInit hands to the reservoir (ReservoirAttach) and which every
// read takes; the generator appends and empties it with its lock held.
// The reservoir calls nothing of the generator.
#ifndef HAVLO_GENERATOR_RESERVOIR_H
#define HAVLO_GENERATOR_RESERVOIR_H

#include <windows.h>
#include <stdint.h>

#define RESERVOIR_STORAGE_BYTES 248

// How long a waiting reader sleeps at most before it tests again: the
// bound of a read that waits within a time and of the wait for
// GeneratorInit.
#define RESERVOIR_RECHECK_MS 100

// ---- Readers: without the generator's lock held.

// Copies count bytes of output into destination, waiting for the generator
// to exist, to be seeded and to produce, for about waitMs at most in all
// (to within RESERVOIR_RECHECK_MS; INFINITE: as long as needed), so that
// the caller can look between calls whether the bytes are still wanted.
// Returns the number of bytes copied, 0 to count: fewer than count only
// when the time is up or GeneratorStop has been called; 0 at once for a
// count of 0 or less. Takes the generator's lock itself, and never holds
// it while waiting; touches nothing GeneratorInit creates before it has
// run.
int32_t ReservoirReadWithin(unsigned char *destination, int32_t count, DWORD waitMs);

// A manual-reset event that is set while a read waits for output (from its
// first wait for an append until it returns) and reset while none does:
// the gatherer does not pause while someone waits. Made on first use, by
// a reader or the gatherer; null if it cannot be made.
HANDLE ReservoirDemandEvent(void);

// Whether the reservoir is full, for a caller that does not hold the
// generator's lock: takes it itself. 0 before GeneratorInit.
int ReservoirFullNow(void);

// ---- The generator's side.

// Makes lock the reservoir's lock (it stays valid until the process ends)
// and lets readers in: a read that waits for GeneratorInit goes on. Call
// once, after GeneratorInit has made the lock and emptied the reservoir,
// without holding the lock.
void ReservoirAttach(CRITICAL_SECTION *lock);

// For the service's stop: wakes every read that waits, for output or for
// ReservoirAttach, and makes it return what it has copied; any later read
// that would have to wait returns at once likewise. Safe from any thread,
// at any time, also before ReservoirAttach and more than once, without
// holding the lock.
void ReservoirStop(void);

// The rest is called with the generator's lock held.

// From the first seeding on, reads hand out what the reservoir holds.
void ReservoirSeeded(void);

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

#ifdef HAVLO_CHECKED
// Test builds only. ReservoirReset returns the reservoir to the state of a
// process that has not yet attached it (empty, unseeded, no lock, no
// reader waiting, not stopping, the demand event reset, the re-check
// RESERVOIR_RECHECK_MS); call it while no thread reads.
// ReservoirRecheckSet makes waiting readers re-check every recheckMs
// instead, so that a wake-up an append fails to deliver shows.
void ReservoirReset(void);
void ReservoirRecheckSet(DWORD recheckMs);
#endif

#endif
