// The output reservoir. See reservoir.h.
//
// Sections: the ring (under the lock); the readers' life cycle (without
// it: whether the lock exists yet, whether the service stops); the reads.
#include "generator/reservoir.h"

#include <assert.h>
#include <string.h>

namespace {

/* ---- state --------------------------------------------------------------- */

unsigned char Storage[RESERVOIR_STORAGE_BYTES];
int32_t ReadPosition = 0;
int32_t WritePosition = 0;
int32_t Readable = 0;  // the generator is seeded
// The generator's lock, and the condition that every append wakes, waited
// on under the lock, so that no append between a reader's test and its
// wait can go unseen (a pulsed event can miss a waiter).
CRITICAL_SECTION *Lock = nullptr;
CONDITION_VARIABLE DataAppended = CONDITION_VARIABLE_INIT;
// Reads that wait for output, under the lock; DemandEvent is set exactly
// while it is above 0.
int32_t ReadersWaiting = 0;
void *volatile DemandEvent = nullptr;
DWORD RecheckMs = RESERVOIR_RECHECK_MS;

// Seen by readers without the lock: Attached becomes 1 once the lock may
// be taken, Stopping once ReservoirStop was called; both only ever go from
// 0 to 1. LifecycleEvent (manual reset) is set when either does.
volatile LONG Attached = 0;
volatile LONG Stopping = 0;
void *volatile LifecycleEvent = nullptr;

// A manual-reset event kept in *slot, made by whichever thread needs it
// first; null if it cannot be made.
HANDLE EventOnce(void *volatile *slot) {
  if (*slot == nullptr) {
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (created != nullptr && InterlockedCompareExchangePointer(slot, created, nullptr) != nullptr) {
      CloseHandle(created);
    }
  }
  return *slot;
}

bool IsAttached() { return InterlockedCompareExchange(&Attached, 0, 0) != 0; }
bool IsStopping() { return InterlockedCompareExchange(&Stopping, 0, 0) != 0; }

}  // namespace

/* ---- the ring ------------------------------------------------------------ */

/* see reservoir.h */
int32_t ReservoirHeldBytes(void) {
  return (WritePosition - ReadPosition + RESERVOIR_STORAGE_BYTES) % RESERVOIR_STORAGE_BYTES;
}

/* see reservoir.h */
void ReservoirEmpty(void) {
  ReadPosition = 0;
  WritePosition = 0;
}

/* see reservoir.h */
void ReservoirSeeded(void) { Readable = 1; }

/* see reservoir.h */
int ReservoirFull(void) {
  return (WritePosition + 1) % RESERVOIR_STORAGE_BYTES == ReadPosition;
}

/* see reservoir.h */
int ReservoirHasData(void) { return Readable && ReadPosition != WritePosition; }

/* see reservoir.h */
void ReservoirAppend(const unsigned char *source, int32_t count) {
  if (ReservoirFull()) return;
  // One byte always stays free: at most two runs, each ending at the end
  // of the storage, just before the read position, or with the source.
  int32_t stored = 0;
  while (stored < count && !ReservoirFull()) {
    int32_t limit = ReadPosition > WritePosition ? ReadPosition - 1
                    : ReadPosition == 0          ? RESERVOIR_STORAGE_BYTES - 1
                                                 : RESERVOIR_STORAGE_BYTES;
    int32_t run = limit - WritePosition;
    if (run > count - stored) run = count - stored;
    memcpy(Storage + WritePosition, source + stored, (size_t)run);
    stored += run;
    WritePosition = (WritePosition + run) % RESERVOIR_STORAGE_BYTES;
  }
  assert(ReservoirHeldBytes() <= RESERVOIR_STORAGE_BYTES - 1);
  WakeAllConditionVariable(&DataAppended);
}

/* see reservoir.h */
int32_t ReservoirTake(unsigned char *destination, int32_t count) {
  int32_t take = ReservoirHeldBytes();
  if (take > count) take = count;
  int32_t first = RESERVOIR_STORAGE_BYTES - ReadPosition;
  if (first > take) first = take;
  memcpy(destination, Storage + ReadPosition, (size_t)first);
  memcpy(destination + first, Storage, (size_t)(take - first));
  ReadPosition = (ReadPosition + take) % RESERVOIR_STORAGE_BYTES;
  return take;
}

/* ---- life cycle ---------------------------------------------------------- */

/* see reservoir.h */
void ReservoirAttach(CRITICAL_SECTION *lock) {
  Lock = lock;
  // The flag only rises: the generator is initialised once.
  LONG wasAttached = InterlockedExchange(&Attached, 1);
  assert(wasAttached == 0);
  (void)wasAttached;
  HANDLE lifecycle = EventOnce(&LifecycleEvent);
  if (lifecycle != nullptr) SetEvent(lifecycle);
}

/* see reservoir.h */
void ReservoirStop(void) {
  InterlockedExchange(&Stopping, 1);
  HANDLE lifecycle = EventOnce(&LifecycleEvent);
  if (lifecycle != nullptr) SetEvent(lifecycle);
  if (!IsAttached()) return;
  // Under the lock: a reader between its test of the flag and its wait
  // holds it, so the wake-up finds it waiting.
  EnterCriticalSection(Lock);
  WakeAllConditionVariable(&DataAppended);
  LeaveCriticalSection(Lock);
}

#ifdef HAVLO_CHECKED
/* see reservoir.h */
void ReservoirReset(void) {
  ReservoirEmpty();
  memset(Storage, 0, sizeof Storage);
  Readable = 0;
  Lock = nullptr;
  InitializeConditionVariable(&DataAppended);
  ReadersWaiting = 0;
  RecheckMs = RESERVOIR_RECHECK_MS;
  if (DemandEvent != nullptr) ResetEvent(DemandEvent);
  InterlockedExchange(&Attached, 0);
  InterlockedExchange(&Stopping, 0);
  if (LifecycleEvent != nullptr) ResetEvent(LifecycleEvent);
}

/* see reservoir.h */
void ReservoirRecheckSet(DWORD recheckMs) { RecheckMs = recheckMs; }
#endif

/* ---- reads --------------------------------------------------------------- */

namespace {

// Whether a wait that began at began and may last waitMs is over.
int WaitOver(DWORD began, DWORD waitMs) {
  return waitMs != INFINITE && GetTickCount() - began >= waitMs;
}

// Waits until the lock may be taken (1), or ReservoirStop was called or
// the wait is over (0), touching nothing that GeneratorInit creates.
int AwaitAttach(DWORD began, DWORD waitMs) {
  for (;;) {
    if (IsStopping()) return 0;
    if (IsAttached()) return 1;
    if (WaitOver(began, waitMs)) return 0;
    HANDLE lifecycle = EventOnce(&LifecycleEvent);
    if (lifecycle != nullptr) {
      WaitForSingleObject(lifecycle, RecheckMs);
    } else {
      Sleep(RecheckMs);
    }
  }
}

// Releases the lock and waits for the next append in one step, so that an
// append between the two cannot go unseen, for RecheckMs at most; returns
// with the lock taken, whatever ended the wait.
void AwaitAppend() { SleepConditionVariableCS(&DataAppended, Lock, RecheckMs); }

// A read's first wait for output makes it a waiting read until it returns;
// both under the lock.
void DemandBegin() {
  HANDLE demand = ReservoirDemandEvent();
  if (ReadersWaiting++ == 0 && demand != nullptr) SetEvent(demand);
}

void DemandEnd() {
  HANDLE demand = ReservoirDemandEvent();
  if (--ReadersWaiting == 0 && demand != nullptr) ResetEvent(demand);
}

}  // namespace

/* see reservoir.h */
HANDLE ReservoirDemandEvent(void) { return EventOnce(&DemandEvent); }

/* see reservoir.h */
int ReservoirFullNow(void) {
  if (!IsAttached()) return 0;
  EnterCriticalSection(Lock);
  int full = ReservoirFull();
  LeaveCriticalSection(Lock);
  return full;
}

/* see reservoir.h */
int32_t ReservoirReadWithin(unsigned char *destination, int32_t count, DWORD waitMs) {
  if (count <= 0) {
    if (IsAttached()) {
      EnterCriticalSection(Lock);
      LeaveCriticalSection(Lock);
    }
    return 0;
  }
  DWORD began = GetTickCount();
  if (!AwaitAttach(began, waitMs)) return 0;
  EnterCriticalSection(Lock);
  int32_t copied = 0;
  int waited = 0;
  while (copied < count) {
    if (ReservoirHasData()) {
      copied += ReservoirTake(destination + copied, count - copied);
      continue;
    }
    if (IsStopping()) break;
    if (WaitOver(began, waitMs)) break;
    if (!waited) {
      DemandBegin();
      waited = 1;
    }
    AwaitAppend();
  }
  if (waited) DemandEnd();
  LeaveCriticalSection(Lock);
  return copied;
}
