// The generator core. See generator.h.
//
// Sections, in the order data flows through them:
//   state       - the one set of generator fields
//   life cycle  - GeneratorInit, GeneratorStop, the lock
//   samples     - RegisterSource, AddSample, AddSampleRecord, EntropyLevel
//   blocks      - ProduceBlock: one UMAC-64 tag per block of credited entropy
//   pool        - PoolAdd, PoolRekey: every tenth block rekeys, in time
//   seeding     - FirstSeed, LoadSeedKey, SeedKeyCopy
#include "generator/generator.h"

#include <assert.h>
#include <string.h>

#include "crypto/byteorder.h"
#include "crypto/sha1.h"
#include "crypto/umac.h"
#include "crypto/wipe.h"
#include "generator/reservoir.h"

/* ---- state --------------------------------------------------------------- */

namespace {

// The lock of every field below and of the reservoir, made by
// GeneratorInit and never deleted (but by a test build's reset).
CRITICAL_SECTION GeneratorLock;
bool LockMade = false;
int32_t Seeded = 0;

const int32_t kMaxSources = 3;
// The cap and the threshold are explained in generator.h; the sum leaves
// out the richest source anyway.
const int32_t kEstimateCap = GENERATOR_ESTIMATE_CAP;
const int32_t kBlockEntropy = GENERATOR_BLOCK_ENTROPY;
const int32_t kDiversionCycle = GENERATOR_POOL_CYCLE;
const int32_t kPoolBytes = 32;
const int32_t kFirstRekeyThreshold = 8;
const int32_t kLastRekeyThreshold = 1024;
// The longest UMAC message the generator lets grow while no block comes
// out: far beyond any real wait for entropy, well within what UMAC-64 can
// hash (2^32 - 1 bytes), and with room for any one sample after it.
const uint32_t kMaxMessageBytes = 0x80000000u;

int32_t SourceCount = 0;
int32_t EntropyEstimate[kMaxSources] = {0, 0, 0};
Sha1Context PreSeedHash;
unsigned char SeedKey[UMAC_KEY_BYTES] = {0};
UmacContext *Umac = nullptr;
uint32_t MessageBytes = 0;  // in the current UMAC message
// FirstSeed was called but could not finish; the next sample tries again.
int32_t SeedPending = 0;
uint64_t OutputCounter = 0;
int32_t DiversionCount = 0;
unsigned char ReseedPool[kPoolBytes] = {0};
int32_t PoolPosition = 0;
int32_t PoolContributions = 0;
int32_t RekeyThreshold = 0;

// Entropy counts only as far as it does not come from a single source:
// the sum over the registered sources less the largest estimate. Held
// estimates may be negative, so the largest is sought from the first one
// on, and the sum of three is taken in 64 bits.
int64_t CreditedSum() {
  int64_t sum = 0;
  int32_t largest = EntropyEstimate[0];
  for (int32_t i = 0; i < SourceCount; i++) sum += EntropyEstimate[i];
  for (int32_t i = 1; i < kMaxSources; i++) {
    if (EntropyEstimate[i] > largest) largest = EntropyEstimate[i];
  }
  return sum - largest;
}

// The nonce of a block: the counter as it lies in memory, low half first,
// each half little-endian.
void CounterNonce(unsigned char *nonce) { Store64Le(nonce, OutputCounter); }

}  // namespace

/* ---- life cycle ---------------------------------------------------------- */

namespace {
void LockTake() { EnterCriticalSection(&GeneratorLock); }
void LockRelease() { LeaveCriticalSection(&GeneratorLock); }
}  // namespace

/* see generator.h */
int GeneratorInit(void) {
  UmacContext *umac = UmacCreate(SeedKey);
  if (umac == nullptr) return 0;
  // Readers touch the lock only once the reservoir is attached (below), so
  // no reader sees a half-made state.
  InitializeCriticalSection(&GeneratorLock);
  LockMade = true;
  LockTake();
  SourceCount = 0;
  Seeded = 0;
  SeedPending = 0;
  MessageBytes = 0;
  for (int32_t i = 0; i < kMaxSources; i++) EntropyEstimate[i] = 0;
  Sha1Init(&PreSeedHash);
  Umac = umac;
  RekeyThreshold = kFirstRekeyThreshold;
  ReservoirEmpty();
  memset(ReseedPool, 0, sizeof ReseedPool);
  PoolContributions = 0;
  LockRelease();
  ReservoirAttach(&GeneratorLock);
  return 1;
}

/* see generator.h */
void GeneratorStop(void) { ReservoirStop(); }

#ifdef HAVLO_CHECKED
/* see generator.h */
void GeneratorReset(void) {
  // The lock exists once GeneratorInit has run; no reader may be waiting.
  if (LockMade) DeleteCriticalSection(&GeneratorLock);
  LockMade = false;
  UmacDelete(Umac);
  Umac = nullptr;
  SourceCount = 0;
  for (int32_t i = 0; i < kMaxSources; i++) EntropyEstimate[i] = 0;
  Wipe(&PreSeedHash, sizeof PreSeedHash);
  Wipe(SeedKey, sizeof SeedKey);
  Wipe(ReseedPool, sizeof ReseedPool);
  MessageBytes = 0;
  Seeded = 0;
  SeedPending = 0;
  OutputCounter = 0;
  DiversionCount = 0;
  PoolPosition = 0;
  PoolContributions = 0;
  RekeyThreshold = 0;
  ReservoirReset();
}

/* see generator.h */
void GeneratorLockTake(void) { LockTake(); }

/* see generator.h */
void GeneratorLockRelease(void) { LockRelease(); }
#endif

/* ---- samples ------------------------------------------------------------- */

/* see generator.h */
int RegisterSource(void) {
  LockTake();
  int index = -1;
  if (SourceCount < kMaxSources) index = SourceCount++;
  LockRelease();
  return index;
}

namespace {
void ProduceBlock();
int TryFirstSeed();

// Drops the UMAC message and the credit of its samples: the estimates
// must only ever describe bytes that the next block will cover.
void DiscardMessage() {
  UmacReset(Umac);
  MessageBytes = 0;
  for (int32_t i = 0; i < kMaxSources; i++) EntropyEstimate[i] = 0;
}
}  // namespace

namespace {

// AddSample with the lock held.
int AddSampleLocked(int32_t sourceIndex, const unsigned char *bytes, int32_t count,
                    int32_t estimate) {
  int64_t credited = 0;
  if (Seeded && sourceIndex >= 0 && sourceIndex < kMaxSources) {
    credited = (int64_t)EntropyEstimate[sourceIndex] + estimate;
  }
  if (sourceIndex < 0 || sourceIndex >= kMaxSources || count < 0 || credited < INT32_MIN ||
      credited > INT32_MAX) {
    return -1;
  }
  if (!Seeded) {
    Sha1Update(&PreSeedHash, bytes, count);
    if (SeedPending) TryFirstSeed();
  } else {
    // Only a source that never delivers keeps the sum from rising while
    // samples go on arriving; what they brought is given up rather than
    // let the message run past what UMAC-64 can hash.
    if ((uint32_t)count > kMaxMessageBytes - MessageBytes) {
      DiscardMessage();
      credited = estimate;
    }
    EntropyEstimate[sourceIndex] = credited > kEstimateCap ? kEstimateCap : (int32_t)credited;
    assert(EntropyEstimate[sourceIndex] <= kEstimateCap);
    UmacUpdate(Umac, bytes, count);
    MessageBytes += (uint32_t)count;
    if (CreditedSum() > kBlockEntropy) ProduceBlock();
    assert(CreditedSum() <= kBlockEntropy);
  }
  return 1;
}

}  // namespace

/* see generator.h */
int AddSample(int32_t sourceIndex, const unsigned char *bytes, int32_t count,
              int32_t estimate) {
  LockTake();
  int result = AddSampleLocked(sourceIndex, bytes, count, estimate);
  LockRelease();
  return result;
}

/* see generator.h */
int AddSampleRecord(const SampleRecord *record, const int32_t sourceIndexes[3]) {
  int result = 1;
  LockTake();
  for (int32_t i = 0; i < record->count; i++) {
    const Sample *sample = &record->samples[i];
    if (sample->entry < 0 || sample->entry > 2 ||
        AddSampleLocked(sourceIndexes[sample->entry], sample->bytes, sample->length,
                        sample->credit) != 1) {
      result = -1;
    }
  }
  LockRelease();
  return result;
}

/* see generator.h */
double EntropyLevel(void) {
  LockTake();
  double level = (Seeded && ReservoirHasData()) ? 1.0 : CreditedSum() * 0.015625;
  LockRelease();
  return level;
}

/* ---- blocks and pool ----------------------------------------------------- */

namespace {

// Makes key the generator's key: a context for it first, so that a failed
// creation leaves the old key and context in force. Returns 1 when the key
// changed.
int ReplaceKey(const unsigned char *key) {
  UmacContext *fresh = UmacCreate(key);
  if (fresh == nullptr) return 0;
  UmacDelete(Umac);
  Umac = fresh;
  memcpy(SeedKey, key, UMAC_KEY_BYTES);
  return 1;
}

// Key and counter from the pool. Bytes 24 to 31 stay in the pool to go on
// influencing later contents. Should no new context be had, nothing of
// the rekey happens and it returns 0.
int PoolRekey() {
  if (!ReplaceKey(ReseedPool)) return 0;
  OutputCounter = Load64Le(ReseedPool + 16);
  PoolPosition = 0;
  PoolContributions = 0;
  return 1;
}

// XORs the bytes into the pool, and rekeys at contribution 9, then after
// 16, 32, ..., 1024 more, then every 1024: an early first rekey, and later
// ones far enough apart that each pool has gathered many blocks. A rekey
// that could not be made is tried again at the next contribution, the
// threshold unchanged.
void PoolAdd(const unsigned char *bytes, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    ReseedPool[PoolPosition] ^= bytes[i];
    PoolPosition = (PoolPosition + 1) % kPoolBytes;
  }
  if (RekeyThreshold <= PoolContributions && PoolRekey()) {
    RekeyThreshold *= 2;
    if (RekeyThreshold > kLastRekeyThreshold) RekeyThreshold = kLastRekeyThreshold;
  }
  PoolContributions++;
}

// One output block: the UMAC tag of every sample since the last block,
// under the counter as nonce. Every tenth block, and every block that finds
// the reservoir full, goes to the pool instead of to clients, so that the
// pool keeps receiving output nobody has seen.
void ProduceBlock() {
  unsigned char nonce[UMAC_NONCE_BYTES];
  unsigned char block[UMAC_TAG_BYTES];
  CounterNonce(nonce);
  UmacFinal(Umac, block, nonce);
  UmacReset(Umac);
  MessageBytes = 0;
  DiversionCount++;
  if (DiversionCount > kDiversionCycle) DiversionCount = 1;
  if (ReservoirFull() || DiversionCount == kDiversionCycle) {
    PoolAdd(block, sizeof block);
  } else {
    ReservoirAppend(block, sizeof block);
  }
  for (int32_t i = 0; i < kMaxSources; i++) EntropyEstimate[i] = 0;
  OutputCounter++;
}

}  // namespace

/* ---- seeding ------------------------------------------------------------- */

namespace {

// The first seeding, when a context for its key can be had: the digest of
// the pre-seed samples followed by SeedKey gives the new SeedKey and the
// low half of the counter. The digest is taken from a copy of the hash, so
// that a failure changes nothing and a later try covers the same samples
// and those fed since. Returns 1 when seeded.
int TryFirstSeed() {
  Sha1Context hash = PreSeedHash;
  unsigned char digest[SHA1_DIGEST_BYTES];
  Sha1Update(&hash, SeedKey, sizeof SeedKey);
  Sha1Final(digest, &hash);
  int seeded = ReplaceKey(digest);
  if (seeded) {
    assert(!Seeded);  // the flag only rises
    OutputCounter = (OutputCounter & 0xFFFFFFFF00000000ull) | Load32Le(digest + 16);
    Wipe(&PreSeedHash, sizeof PreSeedHash);
    Seeded = 1;
    SeedPending = 0;
    ReservoirSeeded();
  }
  Wipe(digest, sizeof digest);
  return seeded;
}

}  // namespace

/* see generator.h */
void FirstSeed(void) {
  LockTake();
  if (!Seeded && !TryFirstSeed()) SeedPending = 1;
  LockRelease();
}

/* see generator.h */
void SeedKeyCopy(unsigned char *key) {
  LockTake();
  memcpy(key, SeedKey, sizeof SeedKey);
  LockRelease();
}

/* see generator.h */
int LoadSeedKey(HANDLE file) {
  LockTake();
  // Reads until 16 bytes are in or the file ends: a short read of a longer
  // file must not leave key bytes unread.
  DWORD total = 0;
  while (total < sizeof SeedKey) {
    DWORD got = 0;
    if (!ReadFile(file, SeedKey + total, sizeof SeedKey - total, &got, nullptr) || got == 0) {
      break;
    }
    total += got;
  }
  LockRelease();
  return 1;
}
