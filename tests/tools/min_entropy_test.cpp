// The estimates of min-entropy on sequences whose figures are worked out
// by hand or by a formula written here.
#include <gtest/gtest.h>

#include <math.h>

#include <cmath>
#include <map>
#include <vector>

#include "tools/min_entropy.h"

namespace {

using Estimator = double (*)(const unsigned char *, size_t);

struct Named {
  const char *name;
  Estimator estimate;
};
const Named kEstimators[] = {
    {"MCV", McvMinEntropy}, {"Markov", MarkovMinEntropy}, {"t-Tuple", TTupleMinEntropy}};

// Every value equally often, in a scrambled order: p = 1/256 exactly.
std::vector<unsigned char> Uniform() {
  std::vector<unsigned char> uniform;
  for (int round = 0; round < 256; round++) {
    for (int v = 0; v < 256; v++) uniform.push_back((unsigned char)(v * 167 + round * 91 + (v * v >> 3)));
  }
  return uniform;
}

// A certain sequence has no entropy, and prints as 0.00, not -0.00; too
// few values bound nothing. (The Markov estimate reads bits: a constant
// symbol is a constant bit string only when its bits are all one value.)
TEST(MinEntropy, IsZeroAndNotMinusZeroForAConstantAndForTooFewValues) {
  std::vector<unsigned char> constant(1000, 0);
  for (const Named &e : kEstimators) {
    SCOPED_TRACE(e.name);
    for (size_t count : {constant.size(), (size_t)1, (size_t)0}) {
      double h = e.estimate(constant.data(), count);
      EXPECT_EQ(h, 0.0) << count;
      EXPECT_FALSE(std::signbit(h)) << count << " values give -0";
    }
  }
}

TEST(MinEntropy, IsCloseToEightBitsForUniformBytes) {
  std::vector<unsigned char> uniform = Uniform();
  for (const Named &e : kEstimators) {
    double h = e.estimate(uniform.data(), uniform.size());
    EXPECT_GT(h, 7.5) << e.name;
    EXPECT_LE(h, 8.0) << e.name;
  }
}

// Three in four samples 7, the rest 9, 4000 in all: p = 0.75, and by hand
// p_u = 0.75 + 2.576 * sqrt(0.75 * 0.25 / 3999) = 0.767639, -log2 = 0.38150.
TEST(McvMinEntropy, FollowsTheBoundForATwoValuedSequence) {
  std::vector<unsigned char> two;
  for (size_t i = 0; i < 4000; i++) two.push_back(i % 4 == 3 ? 9 : 7);
  EXPECT_NEAR(McvMinEntropy(two.data(), two.size()), 0.38150, 1e-5);
}

// 0x55 again and again is the bit string 0101...: P0 = 1/2 and every
// transition changes the bit, so the sequence 0101.. has probability
// 1/2 * 1^64 * 1^63 = 1/2: 1/128 bits a bit, 8/128 a symbol.
TEST(MarkovMinEntropy, GivesTheAlternatingBitsOneBitIn128) {
  std::vector<unsigned char> alternating(500, 0x55);
  EXPECT_NEAR(MarkovMinEntropy(alternating.data(), alternating.size()), 8.0 / 128.0, 1e-12);
}

// A sequence whose t is small, the tuples counted here one by one in a map
// of the tuples themselves, and the bound written out.
TEST(TTupleMinEntropy, FollowsTheFormulaOverTheMostCommonTuples) {
  std::vector<unsigned char> values;
  uint32_t state = 12345;
  for (int i = 0; i < 4000; i++) {
    state = state * 1103515245u + 12345u;
    values.push_back((unsigned char)((state >> 16) % 4));
  }
  double largest = 0;
  for (size_t i = 1;; i++) {
    std::map<std::vector<unsigned char>, size_t> counts;
    size_t most = 0;
    for (size_t j = 0; j + i <= values.size(); j++) {
      size_t c = ++counts[std::vector<unsigned char>(values.begin() + j, values.begin() + j + i)];
      if (c > most) most = c;
    }
    if (most < 35) {
      ASSERT_GE(i, 3u) << "the sequence should need tuples of several lengths";
      break;
    }
    double p = pow((double)most / (double)(values.size() - i + 1), 1.0 / (double)i);
    if (p > largest) largest = p;
  }
  double upper = largest + 2.576 * sqrt(largest * (1 - largest) / (double)(values.size() - 1));
  EXPECT_NEAR(TTupleMinEntropy(values.data(), values.size()), -log2(upper), 1e-12);
  EXPECT_LT(TTupleMinEntropy(values.data(), values.size()), 2.0) << "four symbols";
}

}  // namespace
