// The output reservoir. See reservoir.h.
#include "generator/reservoir.h"

#include <windows.h>
#include <assert.h>
#include <string.h>

#include "generator/generator_shared.h"

namespace {

unsigned char Storage[RESERVOIR_STORAGE_BYTES];
int32_t ReadPosition = 0;
int32_t WritePosition = 0;
// Reads that wait for output, under GeneratorLock; DemandEvent is set
// exactly while it is above 0.
int32_t ReadersWaiting = 0;
void *volatile DemandEvent = nullptr;

// Whether a wait that began at began and may last waitMs is over.
int WaitOver(DWORD began, DWORD waitMs) {
  return waitMs != INFINITE && GetTickCount() - began >= waitMs;
}

// Waits until GeneratorInit has succeeded (1), or GeneratorStop was called
// or the wait is over (0), touching nothing that GeneratorInit creates.
int AwaitGenerator(DWORD began, DWORD waitMs) {
  for (;;) {
    if (InterlockedCompareExchange(&GeneratorStopping, 0, 0)) return 0;
    if (InterlockedCompareExchange(&GeneratorReady, 0, 0)) return 1;
    if (WaitOver(began, waitMs)) return 0;
    HANDLE lifecycle = GeneratorLifecycleEvent();
    if (lifecycle != nullptr) {
      WaitForSingleObject(lifecycle, GENERATOR_RECHECK_MS);
    } else {
      Sleep(GENERATOR_RECHECK_MS);
    }
  }
}

// Releases the lock and waits for the next append in one step, so that an
// append between the two cannot go unseen, for GENERATOR_RECHECK_MS at
// most; returns with the lock taken, whatever ended the wait.
void AwaitAppend() {
  SleepConditionVariableCS(&DataAppended, &GeneratorLock, GENERATOR_RECHECK_MS);
}

// A read's first wait for output makes it a waiting read until it returns;
// both under GeneratorLock.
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
HANDLE ReservoirDemandEvent(void) {
  if (DemandEvent == nullptr) {
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (created != nullptr &&
        InterlockedCompareExchangePointer(&DemandEvent, created, nullptr) != nullptr) {
      CloseHandle(created);
    }
  }
  return DemandEvent;
}

/* see reservoir.h */
int32_t ReservoirHeldBytes(void) {
  return (WritePosition - ReadPosition + RESERVOIR_STORAGE_BYTES) % RESERVOIR_STORAGE_BYTES;
}

/* see reservoir.h */
void ReservoirEmpty(void) {
  ReadPosition = 0;
  WritePosition = 0;
}

#ifdef HAVLO_CHECKED
/* see generator_shared.h */
void ReservoirReset(void) {
  ReservoirEmpty();
  memset(Storage, 0, sizeof Storage);
  ReadersWaiting = 0;
  if (DemandEvent != nullptr) ResetEvent(DemandEvent);
}
#endif

/* see reservoir.h */
int ReservoirFull(void) {
  return (WritePosition + 1) % RESERVOIR_STORAGE_BYTES == ReadPosition;
}

/* see reservoir.h */
int ReservoirFullNow(void) {
  if (!InterlockedCompareExchange(&GeneratorReady, 0, 0)) return 0;
  GeneratorLockTake();
  int full = ReservoirFull();
  GeneratorLockRelease();
  return full;
}

/* see reservoir.h */
int ReservoirHasData(void) { return Seeded && ReadPosition != WritePosition; }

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

/* see reservoir.h */
int32_t ReservoirRead(unsigned char *destination, int32_t count) {
  return ReservoirReadWithin(destination, count, INFINITE);
}

/* see reservoir.h */
int32_t ReservoirReadWithin(unsigned char *destination, int32_t count, DWORD waitMs) {
  if (count <= 0) {
    if (InterlockedCompareExchange(&GeneratorReady, 0, 0)) {
      GeneratorLockTake();
      GeneratorLockRelease();
    }
    return 0;
  }
  DWORD began = GetTickCount();
  if (!AwaitGenerator(began, waitMs)) return 0;
  GeneratorLockTake();
  int32_t copied = 0;
  int waited = 0;
  while (copied < count) {
    if (ReservoirHasData()) {
      copied += ReservoirTake(destination + copied, count - copied);
      continue;
    }
    if (InterlockedCompareExchange(&GeneratorStopping, 0, 0)) break;
    if (WaitOver(began, waitMs)) break;
    if (!waited) {
      DemandBegin();
      waited = 1;
    }
    AwaitAppend();
  }
  if (waited) DemandEnd();
  GeneratorLockRelease();
  return copied;
}
