// State of the generator that the reservoir shares. Not for other callers.
#ifndef HAVLO_GENERATOR_GENERATOR_SHARED_H
#define HAVLO_GENERATOR_GENERATOR_SHARED_H

#include <windows.h>
#include <stdint.h>

// Created by GeneratorInit and never closed: a reader may wait on them at
// any moment until the process ends.
extern HANDLE GeneratorLock;  // mutex: every field of the generator
extern HANDLE DataAppended;   // manual-reset event, only ever pulsed
extern int32_t Seeded;        // under GeneratorLock

// Lifecycle seen by readers without the lock: GeneratorReady becomes 1
// once GeneratorInit has succeeded, GeneratorStopping once GeneratorStop
// was called. Both only ever go from 0 to 1.
extern volatile LONG GeneratorReady;
extern volatile LONG GeneratorStopping;

// A manual-reset event set when either of the two becomes 1, created on
// first use by whichever side needs it first; null if it cannot be made.
HANDLE GeneratorLifecycleEvent(void);

// How long a waiting reader sleeps at most before it tests again. The
// waits are woken by events; the bound only covers a wake-up that was
// missed (PulseEvent can miss a waiter), so it is generous.
#define GENERATOR_RECHECK_MS 100

void GeneratorLockTake(void);
void GeneratorLockRelease(void);

#ifdef HAVLO_CHECKED
// GeneratorReset's part in the reservoir: empty, no reader waiting, the
// demand event reset.
void ReservoirReset(void);
#endif

#endif
