// The generator: entropy accounting, first seeding, output blocks and the
// reseed pool.
//
// Where it sits in the flow of data:
//   sources -> sample records -> the gatherer -> AddSampleRecord
//           -> (before the first seeding) SHA-1 pre-seed hash
//           -> (after) UMAC-64 under SeedKey -> 8-byte blocks
//   blocks  -> nine in ten to the output reservoir (reservoir.h;
//              ReservoirReadWithin hands them out), every tenth and every
//              one that finds it full to the 32-byte reseed pool -> now
//              and then a new SeedKey and counter.
//
// One process-wide generator. Every operation takes the generator's lock
// for its whole duration (no time limit) and must be called without
// holding it; the lock also guards the reservoir, which GeneratorInit
// hands it to. Only the gatherer thread calls these; the request server
// only calls ReservoirReadWithin (reservoir.h) and the service calls
// GeneratorStop.
#ifndef HAVLO_GENERATOR_GENERATOR_H
#define HAVLO_GENERATOR_GENERATOR_H

#include <windows.h>
#include <stdint.h>

#include "generator/sample_record.h"

// The accounting's constants, which the benchmark's model of it shares:
// no source is credited with more than GENERATOR_ESTIMATE_CAP, so that one
// source alone can never produce a block; a block is produced once the
// credited sum of all sources but the richest exceeds
// GENERATOR_BLOCK_ENTROPY; every GENERATOR_POOL_CYCLE-th block goes to the
// reseed pool.
#define GENERATOR_ESTIMATE_CAP 70
#define GENERATOR_BLOCK_ENTROPY 64
#define GENERATOR_POOL_CYCLE 10

// Creates the UMAC context (keyed with the current SeedKey) and the lock,
// starts the pre-seed hash, empties the reservoir and the pool and sets
// the rekey threshold to 8. The output counter, the diversion count, the
// pool position and SeedKey keep their values. Call once. Returns 1, or 0
// when the context could not be created; the generator then does not
// exist and nothing was kept.
int GeneratorInit(void);

// Hands out the next source index, 0, 1 or 2; -1 once three exist.
int RegisterSource(void);

// Feeds a sample of count bytes from source sourceIndex (0 to 2, whether
// registered or not) with an entropy estimate. Before FirstSeed the bytes
// only go into the pre-seed hash and the estimate is ignored. After it the
// estimate is credited to the source (at most 70 held per source) and the
// bytes are added to the UMAC message; when the credited sum (all sources
// but the richest) exceeds 64, one block is produced. A sample that would
// take the message past 2^31 bytes first discards the message and every
// estimate. Returns 1, or -1 (changing nothing) for an index outside 0 to
// 2, a negative count, or an estimate that would take the source's held
// estimate out of the 32-bit range.
int AddSample(int32_t sourceIndex, const unsigned char *bytes, int32_t count,
              int32_t estimate);

// Feeds every sample of the record, in order, exactly as one AddSample
// each would (source index sourceIndexes[sample.entry], its bytes, its
// credit as the estimate), but under one take of the lock: a caller that
// feeds many samples (a counter collection) pays for the lock once a
// record, and a reader waits for one record at most. A sample that
// AddSample would refuse, or whose entry is outside 0 to 2, changes
// nothing and the others are fed. Returns 1, or -1 when a sample was
// refused.
int AddSampleRecord(const SampleRecord *record, const int32_t sourceIndexes[3]);

// 1.0 when seeded with output waiting in the reservoir; otherwise the
// credited sum / 64 (0.0 before the first seeding).
double EntropyLevel(void);

// The first seeding: SeedKey and the low half of the output counter come
// from SHA-1 of every pre-seed sample followed by the current SeedKey.
// Call once; later calls do nothing. Should no UMAC context be had for the
// new key, the generator stays unseeded with everything as it was, and
// each later sample, once absorbed, tries the seeding again.
void FirstSeed(void);

// Reads up to 16 bytes of the seed file, a Win32 file handle opened by the
// caller, into SeedKey from its first byte on, leaving the rest as it was.
// Returns 1 whatever the file did.
int LoadSeedKey(HANDLE file);

// Copies the key in force (16 bytes) into key under the lock, so that a
// caller can save it (seed_file.h) without holding the lock while it
// writes.
void SeedKeyCopy(unsigned char *key);

// For the service's stop: wakes every ReservoirReadWithin that waits, for
// output or for GeneratorInit, and makes it return what it has copied; any
// later read that would have to wait returns at once likewise
// (ReservoirStop). Safe from any thread, at any time, also before
// GeneratorInit and more than once. Only readers are affected: the
// generator itself goes on working.
void GeneratorStop(void);

#ifdef HAVLO_CHECKED
// Test builds only: returns the generator to the state of a process that
// has not yet called GeneratorInit (no lock, event or context; SeedKey,
// the output counter, the diversion count and the pool zero; no source;
// neither ready nor stopping; the reservoir empty with no reader waiting),
// so that one test program can run case after case. Call it while no
// other thread uses the generator or waits in a read.
void GeneratorReset(void);

// Test builds only: take and release the generator's lock, for a test
// that calls the reservoir's operations that need it held.
void GeneratorLockTake(void);
void GeneratorLockRelease(void);
#endif

#endif
