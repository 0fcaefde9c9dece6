/*
 * Runs each test step on the generator and then on the model, and fails the test where return
 * values, held sizes or output bytes differ. StartBoth has to come before samples and reads, since
 * it initialises both sides and registers the sources. Two kinds of helper thread share events
 * with the test thread: the watchdog waits for TearDown's signal, and a pending read reports back
 * through its PendingRead.
 */
#include "generator_fixture.h"

namespace {

DWORD WINAPI Watchdog(LPVOID done) {
  // Generous: a hung read fails the test instead of hanging the run.
  if (WaitForSingleObject((HANDLE)done, TEST_LONG_MS) == WAIT_TIMEOUT) {
    ADD_FAILURE() << "the test did not finish in time; stopping every read";
    GeneratorStop();
  }
  return 0;
}

DWORD WINAPI RunRead(LPVOID parameter) {
  PendingRead *read = static_cast<PendingRead *>(parameter);
  // Signalled before the read call, so it shows that the thread is running, not that the read is
  // already waiting.
  SetEvent(read->started);
  read->result = ReservoirReadWithin(read->got.data(), read->count, INFINITE);
  return 0;
}

}  // namespace

void GeneratorTest::SetUp() {
  // Each case begins with the generator of a process that has just
  // started, whatever the case before it left.
  GeneratorReset();
  // Manual reset: once set, it stays set, so the watchdog sees it even if it starts waiting late.
  testDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  watchdog = CreateThread(nullptr, 0, Watchdog, testDone, 0, nullptr);
}

void GeneratorTest::TearDown() {
  if (testDone == nullptr) return;
  SetEvent(testDone);
  // Joined before testDone is closed, because the watchdog waits on that handle.
  WaitForSingleObject(watchdog, INFINITE);
  CloseHandle(watchdog);
  CloseHandle(testDone);
  for (const std::string &path : tempFiles) DeleteFileA(path.c_str());
  ModelFree(&model);
}

void GeneratorTest::StartBoth(const Bytes *key) {
  ASSERT_EQ(GeneratorInit(), 1);
  if (key != nullptr) {
    HANDLE file = OpenForReading(TempFile(*key));
    ASSERT_EQ(LoadSeedKey(file), 1);
    CloseHandle(file);
    // Copies at most 16 bytes; a 5-byte key changes the first 5 and leaves the rest of model.key
    // as it was.
    memcpy(model.key, key->data(), key->size() < 16 ? key->size() : 16);
  }
  ModelInit(&model);
  for (int i = 0; i < 3; i++) {
    int index = RegisterSource();
    ASSERT_EQ(index, ModelRegisterSource(&model));
  }
}

// The generator first, then the model: tests that make one UmacCreate
// fail rely on the generator's call being the one that fails.
void GeneratorTest::AddBoth(int32_t index, const Bytes &sample, int32_t estimate) {
  int32_t size = (int32_t)sample.size();
  int result = AddSample(index, sample.data(), size, estimate);
  ASSERT_EQ(result, ModelAddSample(&model, index, sample.data(), size, estimate));
}

void GeneratorTest::FirstSeedBoth() {
  FirstSeed();
  ModelFirstSeed(&model);
}

void GeneratorTest::ExpectRead(size_t count) {
  ASSERT_EQ(GeneratorHeld(), (int32_t)model.reservoir.size()) << "after " << model.blocks << " blocks";
  // Keeps the iterator ranges below inside the model's reservoir.
  ASSERT_LE(count, model.reservoir.size());
  Bytes got(count);
  ASSERT_EQ(ReservoirReadWithin(got.data(), (int32_t)count, INFINITE), (int32_t)count);
  Bytes expected(model.reservoir.begin(), model.reservoir.begin() + (long)count);
  // Consumed bytes go, so the next call compares the ones after them: 40 held and 16 read leaves
  // 24.
  model.reservoir.erase(model.reservoir.begin(), model.reservoir.begin() + (long)count);
  ASSERT_EQ(got, expected) << "after " << model.blocks << " blocks";
}

Bytes GeneratorTest::GeneratorKey() {
  Bytes key(16);
  SeedKeyCopy(key.data());
  return key;
}

int32_t GeneratorTest::GeneratorHeld() {
  GeneratorLockTake();
  int32_t held = ReservoirHeldBytes();
  GeneratorLockRelease();
  return held;
}

std::string GeneratorTest::TempFile(const Bytes &content) {
  char folder[MAX_PATH];
  char path[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  // With 0 as the unique number, Windows creates the file to reserve its name, hence CREATE_ALWAYS
  // below.
  GetTempFileNameA(folder, "hvl", 0, path);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (!content.empty()) WriteFile(file, content.data(), (DWORD)content.size(), &written, nullptr);
  CloseHandle(file);
  tempFiles.push_back(path);
  return path;
}

HANDLE GeneratorTest::OpenForReading(const std::string &path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

void StartRead(PendingRead *read, int32_t count) {
  read->count = count;
  // At least one byte, so data() is a real pointer even when count is zero or negative.
  read->got.assign(count > 0 ? (size_t)count : 1, 0);
  read->started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  read->thread = CreateThread(nullptr, 0, RunRead, read, 0, nullptr);
  WaitForSingleObject(read->started, TEST_SETTLE_MS);
}

bool FinishRead(PendingRead *read, DWORD milliseconds) {
  // On a timeout the thread still uses *read, so it must stay alive; FinishRead may be called
  // again.
  bool finished = WaitForSingleObject(read->thread, milliseconds) == WAIT_OBJECT_0;
  if (finished) {
    CloseHandle(read->thread);
    CloseHandle(read->started);
    read->got.resize(read->result > 0 ? (size_t)read->result : 0);
  }
  return finished;
}
