// The most-common-value estimate on sequences whose min-entropy is known.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "tools/min_entropy.h"

namespace {

TEST(McvMinEntropy, IsZeroForAConstantAndForTooFewValues) {
  std::vector<unsigned char> constant(1000, 42);
  EXPECT_EQ(McvMinEntropy(constant.data(), constant.size()), 0.0);
  EXPECT_EQ(McvMinEntropy(constant.data(), 1), 0.0);
  EXPECT_EQ(McvMinEntropy(constant.data(), 0), 0.0);
}

TEST(McvMinEntropy, IsCloseToEightBitsForUniformBytes) {
  // Every value equally often, in a scrambled order: p = 1/256 exactly.
  std::vector<unsigned char> uniform;
  for (int round = 0; round < 1024; round++) {
    for (int v = 0; v < 256; v++) uniform.push_back((unsigned char)(v * 167 + round));
  }
  double h = McvMinEntropy(uniform.data(), uniform.size());
  EXPECT_GT(h, 7.85);
  EXPECT_LT(h, 8.0);
}

TEST(McvMinEntropy, FollowsTheBoundForATwoValuedSequence) {
  // Three in four samples 7, the rest 9: p = 0.75.
  const size_t count = 4000;
  std::vector<unsigned char> two;
  for (size_t i = 0; i < count; i++) two.push_back(i % 4 == 3 ? 9 : 7);
  double p = 0.75;
  double expected = -log2(p + 2.576 * sqrt(p * (1 - p) / (double)(count - 1)));
  EXPECT_NEAR(McvMinEntropy(two.data(), two.size()), expected, 1e-12);
  EXPECT_LT(McvMinEntropy(two.data(), two.size()), -log2(p))
      << "the bound is below the plain estimate";
}

}  // namespace
