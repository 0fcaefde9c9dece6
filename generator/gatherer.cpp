// The gatherer thread. See gatherer.h.
#include "generator/gatherer.h"

#include "generator/generator.h"
#include "generator/seed_file.h"
#include "generator/sources.h"

namespace {

const unsigned kCollectionEvery = 10;

void RestoreKey(const char *path) {
  if (path[0] == '\0') return;
  HANDLE file = SeedFileOpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return;
  LoadSeedKey(file);
  CloseHandle(file);
}

void SaveKey(const char *path) {
  if (path[0] == '\0') return;
  HANDLE file = SeedFileOpenForWriting(path);
  if (file == INVALID_HANDLE_VALUE) return;
  SaveSeedKey(file);
  CloseHandle(file);
}

}  // namespace

/* see gatherer.h */
DWORD WINAPI GathererThread(LPVOID stopEvent) {
  HANDLE stop = static_cast<HANDLE>(stopEvent);
  char path[SEED_FILE_PATH_CHARS];
  SeedFilePath(path);
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  if (!GeneratorInit()) {
    CounterSourceClose(&query);
    return 1;
  }
  RestoreKey(path);
  for (int i = 0; i < 3; i++) SourceTable[i] = RegisterSource();

  unsigned passes = 0;
  bool seeded = false;
  DWORD stopSeen = 0;
  bool stopping = false;
  for (;;) {
    TimingSample();
    passes++;
    if (passes % kCollectionEvery == 0) CounterSourceCollect(query);
    if (!seeded) {
      FirstSeed();
      seeded = true;
    }
    if (EntropyLevel() < 1.0) {
      // Passes go on back to back; a stop waits for level 1.0, but never
      // for longer than the grace, so that the key is saved in time even
      // when the level cannot get there.
      if (!stopping && WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) {
        stopping = true;
        stopSeen = GetTickCount();
      }
      if (stopping && GetTickCount() - stopSeen >= GATHERER_STOP_GRACE_MS) break;
      continue;
    }
    if (WaitForSingleObject(stop, GATHERER_PAUSE_MS) != WAIT_TIMEOUT) break;
  }
  SaveKey(path);
  CounterSourceClose(&query);
  return 0;
}
