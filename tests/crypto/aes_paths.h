// Runs a test on each implementation of AES-256: the processor's AES
// instructions (skipped where the processor has none) and the bitsliced
// one, through the test builds' switch in aes256.h.
#ifndef HAVLO_TESTS_CRYPTO_AES_PATHS_H
#define HAVLO_TESTS_CRYPTO_AES_PATHS_H

#include <gtest/gtest.h>

#include <string>

#include "crypto/aes256.h"

enum class AesPath { Instructions, Software };

inline bool ProcessorHasAesInstructions() {
  Aes256ForceSoftware(0);
  return Aes256UsesProcessorInstructions() == 1;
}

class AesPathTest : public ::testing::TestWithParam<AesPath> {
 protected:
  void SetUp() override {
    if (GetParam() == AesPath::Instructions) {
      if (!ProcessorHasAesInstructions()) GTEST_SKIP() << "no AES instructions on this processor";
    } else {
      Aes256ForceSoftware(1);
      ASSERT_EQ(Aes256UsesProcessorInstructions(), 0);
    }
  }
  void TearDown() override {
    Aes256ForceSoftware(0);
    Aes256InjectFault(0);
  }
};

inline const auto kAesPaths = ::testing::Values(AesPath::Instructions, AesPath::Software);

inline std::string AesPathName(const ::testing::TestParamInfo<AesPath> &info) {
  return info.param == AesPath::Instructions ? "Instructions" : "Software";
}

#endif
