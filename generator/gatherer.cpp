// The gatherer thread. See gatherer.h.
#include "generator/gatherer.h"

#include <string.h>

#include "crypto/wipe.h"
#include "generator/counter_source.h"
#include "generator/generator.h"
#include "generator/jitter_source.h"
#include "generator/reservoir.h"
#include "generator/sample_record.h"
#include "generator/seed_file.h"
#include "generator/sources.h"
#include "generator/timing_source.h"

namespace {

const unsigned kCollectionEvery = COUNTER_COLLECTION_EVERY;

// The generator's source index of each source-table entry, as registered.
int32_t SourceIndexes[SOURCE_ENTRIES] = {0, 1, 2};

// What the sources measured in one call, before it goes to the generator:
// room for a run of counter values, and so for anything a source takes.
Sample RecordStorage[COUNTER_RUN_SAMPLES];
SampleRecord Record = {RecordStorage, COUNTER_RUN_SAMPLES, 0};

void Feed() {
  if (Record.count > 0) AddSampleRecord(&Record, SourceIndexes);
  SampleRecordClear(&Record);
}

}  // namespace

/* see gatherer.h */
void GathererRegister(void) {
  for (int i = 0; i < SOURCE_ENTRIES; i++) SourceIndexes[i] = RegisterSource();
}

/* see gatherer.h */
int GathererTimingPass(HANDLE stop) {
  SampleRecordClear(&Record);
  if (!TimingSample(stop, &Record)) return 0;
  JitterSample(&Record);
  Feed();
  return 1;
}

/* see gatherer.h */
void GathererCounterPass(PDH_HQUERY query) {
  SampleRecordClear(&Record);
  if (!CounterSourceCollect(query)) return;
  int more;
  do {
    more = CounterSourceRead(&Record);
    Feed();
  } while (more);
}

namespace {

void RestoreKey(const char *path) {
  if (path[0] == '\0') return;
  HANDLE file = SeedFileOpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return;
  LoadSeedKey(file);
  CloseHandle(file);
}

// The key is copied under the generator lock (SeedKeyCopy) and written
// without it, so that no reader waits for the file. Returns 0 when the
// file could not be replaced (someone holds it open, for instance).
int SaveKey(const char *path, const unsigned char *key) {
  return path[0] == '\0' || SeedFileSave(path, key);
}

// A save while the passes run, tried only when the retry schedule allows
// it, so that a seed file that cannot be saved is not tried at every pass.
int SaveKeyWhenDue(SeedFileRetry *retry, const char *path, const unsigned char *key) {
  DWORD now = GetTickCount();
  if (!SeedFileRetryDue(retry, now)) return 0;
  int saved = SaveKey(path, key);
  SeedFileRetryRecord(retry, saved, now);
  return saved;
}

// Whether the pass just ended is followed by the pause: once the reservoir
// is full. Until then passes follow one another, so that a client finds
// its bytes ready rather than waiting for them; a full reservoir costs one
// pass a second.
bool PauseDue() { return ReservoirFullNow() != 0; }

// The pause after a pass that ends with the reservoir full. Returns 1 for
// the next pass, 0 to stop. A read that waits for output ends it at once,
// and while one waits the wait returns at once: passes then follow one
// another until the read has all it asked for.
int Pause(HANDLE stop) {
  HANDLE waits[2] = {stop, ReservoirDemandEvent()};
  DWORD count = waits[1] != nullptr ? 2 : 1;
  // The stop comes first: it wins over a waiting read.
  DWORD result = WaitForMultipleObjects(count, waits, FALSE, GATHERER_PAUSE_MS);
  return result == WAIT_TIMEOUT || result == WAIT_OBJECT_0 + 1;
}

}  // namespace

/* see gatherer.h */
void CounterSourceReopen(PDH_HQUERY *query, DWORD *lastTry, DWORD now) {
  if (*query != nullptr || now - *lastTry < GATHERER_REOPEN_MS) return;
  CounterSourceOpen(query);
  *lastTry = now;
}

/* see gatherer.h */
DWORD WINAPI GathererThread(LPVOID stopEvent) {
  HANDLE stop = static_cast<HANDLE>(stopEvent);
  char path[SEED_FILE_PATH_CHARS];
  SeedFilePath(path);
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  DWORD opened = GetTickCount();
  if (!GeneratorInit()) {
    CounterSourceClose(&query);
    return 1;
  }
  RestoreKey(path);
  GathererRegister();
  ReservoirDemandEvent();

  unsigned passes = 0;
  bool seeded = false;
  // The key last saved, at first the one restored: a key that replaces it
  // (the first seeding's, a pool rekey's) is saved at the end of its pass
  // (and, when that fails, at the end of later ones as the retry schedule
  // allows until a save succeeds), so that no two starts run from one
  // saved key and a crash loses no more than the pool gathered since.
  unsigned char saved[SEED_FILE_KEY_BYTES];
  SeedKeyCopy(saved);
  SeedFileRetry retry = {0, 0};
  unsigned char key[SEED_FILE_KEY_BYTES];
  for (;;) {
    CounterSourceReopen(&query, &opened, GetTickCount());
    // A stop ends a pass at once, whatever it would have fed.
    if (!GathererTimingPass(stop)) break;
    passes++;
    if (passes % kCollectionEvery == 0) GathererCounterPass(query);
    if (!seeded) {
      FirstSeed();
      seeded = true;
    }
    SeedKeyCopy(key);
    if (memcmp(key, saved, sizeof key) != 0 && SaveKeyWhenDue(&retry, path, key)) {
      memcpy(saved, key, sizeof saved);
    }
    if (!PauseDue()) {
      if (WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) break;
      continue;
    }
    if (!Pause(stop)) break;
  }
  SeedKeyCopy(key);
  SaveKey(path, key);
  Wipe(key, sizeof key);
  Wipe(saved, sizeof saved);
  CounterSourceClose(&query);
  return 0;
}
