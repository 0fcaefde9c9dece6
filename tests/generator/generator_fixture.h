// A fixture for generator tests under Wine: the generator beside its
// independent model, fed the same operations; a watchdog that ends every
// read through GeneratorStop if a test hangs; seed files in the temporary
// folder. The generator is process-wide: each case starts from a reset
// one (the checked build's GeneratorReset), so one process runs them all.
#ifndef HAVLO_TESTS_GENERATOR_GENERATOR_FIXTURE_H
#define HAVLO_TESTS_GENERATOR_GENERATOR_FIXTURE_H

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/generator.h"
#include "generator/reservoir.h"
#include "generator_model.h"
#include "tests/support/bounds.h"
#include "tests/support/wait.h"

using Bytes = std::vector<unsigned char>;

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // GeneratorInit and three sources, on both sides; key restores a seed
  // file of those bytes first.
  void StartBoth(const Bytes *key = nullptr);
  void AddBoth(int32_t index, const Bytes &sample, int32_t estimate);
  void AddBoth(int32_t index, int32_t estimate) { AddBoth(index, Bytes{(unsigned char)estimate}, estimate); }
  void FirstSeedBoth();
  // Reads count bytes from the generator and compares them with the model's,
  // after checking that both hold the same number of bytes.
  void ExpectRead(size_t count);
  void ExpectAllRead() { ExpectRead(model.reservoir.size()); }

  // The generator's key in force.
  Bytes GeneratorKey();
  // The bytes in the generator's reservoir.
  int32_t GeneratorHeld();
  Bytes ModelKey() const { return Bytes(model.key, model.key + 16); }

  std::string TempFile(const Bytes &content);
  HANDLE OpenForReading(const std::string &path);

  GeneratorModel model;
  std::vector<std::string> tempFiles;
  HANDLE watchdog = nullptr;
  HANDLE testDone = nullptr;
};

// A thread running one read that waits as long as needed, started with the bytes it asks for.
struct PendingRead {
  int32_t count = 0;
  Bytes got;
  int32_t result = -1;
  HANDLE started = nullptr;
  HANDLE thread = nullptr;
};
void StartRead(PendingRead *read, int32_t count);
// Waits (bounded) for the read to return; false if it did not.
bool FinishRead(PendingRead *read, DWORD milliseconds = TEST_SETTLE_MS);

#endif
