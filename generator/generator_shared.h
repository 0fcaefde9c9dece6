// State of the generator that the reservoir shares. Not for other callers.
#ifndef HAVLO_GENERATOR_GENERATOR_SHARED_H
#define HAVLO_GENERATOR_GENERATOR_SHARED_H

#include <windows.h>
#include <stdint.h>

// The lock of every field of the generator, initialised by GeneratorInit
// and never deleted; and the condition that every append to the reservoir
// wakes, waited on under the lock, so that no append between a reader's
// test and its wait can go unseen (a pulsed event can miss a waiter). Both
// live until the process ends.
extern CRITICAL_SECTION GeneratorLock;
extern CONDITION_VARIABLE DataAppended;
extern int32_t Seeded;  // under GeneratorLock

// Lifecycle seen by readers without the lock: GeneratorReady becomes 1
// once GeneratorInit has succeeded, GeneratorStopping once GeneratorStop
// was called. Both only ever go from 0 to 1.
extern volatile LONG GeneratorReady;
extern volatile LONG GeneratorStopping;

// A manual-reset event set when either of the two becomes 1, created on
// first use by whichever side needs it first; null if it cannot be made.
HANDLE GeneratorLifecycleEvent(void);

// How long a waiting reader sleeps at most before it tests again: the
// bound of a read that waits within a time (ReservoirReadWithin) and of
// the wait for GeneratorInit. A test build may make it longer, so that a
// wake-up that would be missed shows.
#ifndef GENERATOR_RECHECK_MS
#define GENERATOR_RECHECK_MS 100
#endif

void GeneratorLockTake(void);
void GeneratorLockRelease(void);

#ifdef HAVLO_CHECKED
// GeneratorReset's part in the reservoir: empty, no reader waiting, the
// demand event reset.
void ReservoirReset(void);
#endif

#endif
