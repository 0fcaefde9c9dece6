// The estimates of min-entropy on sequences whose figures are worked out
// by hand or by a formula written here, the tuple counts by brute force.
#include <gtest/gtest.h>

#include <math.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "tools/min_entropy.h"

namespace {

using Estimator = double (*)(const unsigned char *, size_t);

struct Named {
  const char *name;
  Estimator estimate;
};
const Named kEstimators[] = {{"MCV", McvMinEntropy},
                             {"collision", CollisionMinEntropy},
                             {"Markov", MarkovMinEntropy},
                             {"compression", CompressionMinEntropy},
                             {"t-Tuple", TTupleMinEntropy},
                             {"LRS", LrsMinEntropy}};

double UpperBound(double p, size_t count) {
  return p + 2.576 * sqrt(p * (1 - p) / (double)(count - 1));
}

// A seeded uniform 8-bit source.
std::vector<unsigned char> Uniform(size_t count) {
  std::mt19937 random(2027);
  std::vector<unsigned char> values(count);
  for (unsigned char &v : values) v = (unsigned char)(random() >> 24);
  return values;
}

// Bits, most significant first, packed into symbols.
std::vector<unsigned char> Pack(const std::vector<int> &bits) {
  std::vector<unsigned char> values(bits.size() / 8, 0);
  for (size_t i = 0; i < values.size() * 8; i++) {
    values[i / 8] = (unsigned char)(values[i / 8] | bits[i] << (7 - i % 8));
  }
  return values;
}

// The tuples of length w and how often each occurs, counted one by one.
std::map<std::vector<unsigned char>, size_t> Tuples(const std::vector<unsigned char> &values, size_t w) {
  std::map<std::vector<unsigned char>, size_t> counts;
  for (size_t j = 0; j + w <= values.size(); j++) {
    counts[std::vector<unsigned char>(values.begin() + (long)j, values.begin() + (long)(j + w))]++;
  }
  return counts;
}

size_t MostCommon(const std::map<std::vector<unsigned char>, size_t> &counts) {
  size_t most = 0;
  for (const auto &entry : counts) most = std::max(most, entry.second);
  return most;
}

// Four symbols from a seeded linear congruential generator.
std::vector<unsigned char> FourSymbols(size_t count) {
  std::vector<unsigned char> values;
  uint32_t state = 12345;
  for (size_t i = 0; i < count; i++) {
    state = state * 1103515245u + 12345u;
    values.push_back((unsigned char)((state >> 16) % 4));
  }
  return values;
}

// A certain sequence has no entropy, and prints as 0.00, not -0.00; too
// few values bound nothing. (The estimators on bits see a constant bit
// string only when the symbol's bits are all one value.)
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

// A uniform source has 8 bits a symbol; each estimate stays below that by
// its confidence margin and sampling spread at this length. The
// compression estimate's is the widest: its expectation is flat near the
// uniform end, so a small shortfall of the mean moves p far.
TEST(MinEntropy, IsCloseToEightBitsForAUniformSource) {
  std::vector<unsigned char> uniform = Uniform(100000);
  MinEntropyEstimates all;
  MinEntropyEstimate(uniform.data(), uniform.size(), &all);
  for (const Named &e : kEstimators) {
    double h = e.estimate(uniform.data(), uniform.size());
    EXPECT_GT(h, 6.5) << e.name;
    EXPECT_LE(h, 8.0) << e.name;
    EXPECT_GE(h, all.lowest) << e.name;
  }
}

// Three in four samples 7, the rest 9, 4000 in all: p = 0.75, and by hand
// p_u = 0.75 + 2.576 * sqrt(0.75 * 0.25 / 3999) = 0.767639, -log2 = 0.38150.
TEST(McvMinEntropy, FollowsTheBoundForATwoValuedSequence) {
  std::vector<unsigned char> two;
  for (size_t i = 0; i < 4000; i++) two.push_back(i % 4 == 3 ? 9 : 7);
  EXPECT_NEAR(McvMinEntropy(two.data(), two.size()), 0.38150, 1e-5);
}

// A source that gives 0 half the time and any other byte otherwise has
// one bit a sample: the most common value's bound, and the t-Tuple
// estimate at most that (its P_1 is the same share), and barely below.
TEST(McvMinEntropy, FindsTheOneBitOfASourceWithPZeroOneHalf) {
  std::mt19937 random(7);
  std::vector<unsigned char> values;
  size_t zeros = 0;
  for (int i = 0; i < 20000; i++) {
    bool zero = (random() & 1) == 0;
    zeros += zero;
    values.push_back(zero ? 0 : (unsigned char)(1 + random() % 255));
  }
  double expected = -log2(UpperBound((double)zeros / (double)values.size(), values.size()));
  EXPECT_NEAR(McvMinEntropy(values.data(), values.size()), expected, 1e-12);
  EXPECT_NEAR(expected, 1.0, 0.05);
  double tTuple = TTupleMinEntropy(values.data(), values.size());
  EXPECT_LE(tTuple, expected);
  EXPECT_GT(tTuple, expected - 0.05);
}

// The bits 00010 over and over: collision times 2 (00), 3 (010), 2, 3, ...
// Their mean is 2.5 and the sum of squared deviations v / 4, so
// X' = 2.5 - 2.576 * sqrt(v / 4 / (v - 1)) / sqrt(v), and
// p = 1/2 + sqrt(5/4 - X'/2).
TEST(CollisionMinEntropy, SolvesForPFromTheMeanCollisionTime) {
  std::vector<int> bits;
  const int pattern[5] = {0, 0, 0, 1, 0};
  for (int i = 0; i < 5 * 8 * 400; i++) bits.push_back(pattern[i % 5]);
  std::vector<unsigned char> values = Pack(bits);
  double v = 2.0 * (double)bits.size() / 5.0;
  double lower = 2.5 - 2.576 * sqrt(v / 4.0 / (v - 1.0)) / sqrt(v);
  double p = 0.5 + sqrt(1.25 - 0.5 * lower);
  EXPECT_NEAR(CollisionMinEntropy(values.data(), values.size()), 8.0 * -log2(p), 1e-9);
  EXPECT_LT(8.0 * -log2(p), 8.0);
}

// 0x55 again and again is the bit string 0101...: P0 = 1/2 and every
// transition changes the bit, so the sequence 0101.. has probability
// 1/2 * 1^64 * 1^63 = 1/2: 1/128 bits a bit, 8/128 a symbol.
TEST(MarkovMinEntropy, GivesTheAlternatingBitsOneBitIn128) {
  std::vector<unsigned char> alternating(500, 0x55);
  EXPECT_NEAR(MarkovMinEntropy(alternating.data(), alternating.size()), 8.0 / 128.0, 1e-12);
}

// The standard's expectation G(p) + 63 G((1 - p) / 63), summed as written:
// for every test block t, every u up to t.
double ExpectedAsWritten(double p, size_t blocks) {
  auto g = [&](double z) {
    double sum = 0;
    for (size_t t = 1001; t <= blocks; t++) {
      for (size_t u = 1; u < t; u++) sum += log2((double)u) * z * z * pow(1 - z, (double)(u - 1));
      sum += log2((double)t) * z * pow(1 - z, (double)(t - 1));
    }
    return sum / (double)(blocks - 1000);
  };
  return g(p) + 63 * g((1 - p) / 63);
}

// 6-bit blocks that cycle through k values: every test block lies k back
// from its value's last position, so every log2 D is log2 k, the mean
// X = log2 k, s = 0.5907 * X * sqrt(1 / (v - 1)), and the estimate's p
// must satisfy the standard's equation at X' = X - 2.576 * s / sqrt(v).
TEST(CompressionMinEntropy, SolvesTheStandardsEquationForACycleOfBlocks) {
  const size_t kBlocks = 1800;
  for (int k : {3, 8, 20}) {
    SCOPED_TRACE(k);
    std::vector<int> bits;
    for (size_t i = 0; i < kBlocks; i++) {
      for (int b = 5; b >= 0; b--) bits.push_back((int)(i % (size_t)k) >> b & 1);
    }
    std::vector<unsigned char> values = Pack(bits);
    ASSERT_EQ(values.size() * 8 / 6, kBlocks);
    double v = (double)(kBlocks - 1000);
    double mean = log2((double)k);
    double lower = mean - 2.576 * 0.5907 * mean * sqrt(1 / (v - 1)) / sqrt(v);
    double h = CompressionMinEntropy(values.data(), values.size());
    ASSERT_GT(h, 0.0);
    ASSERT_LT(h, 8.0);
    double p = pow(2.0, -h * 6 / 8);
    EXPECT_NEAR(ExpectedAsWritten(p, kBlocks), lower, 1e-6);
  }
}

// Tuples counted one by one in a map of the tuples themselves, and the
// bound written out, on a sequence that needs tuples of several lengths.
TEST(TTupleMinEntropy, FollowsTheFormulaOverTheMostCommonTuples) {
  std::vector<unsigned char> values = FourSymbols(4000);
  double largest = 0;
  for (size_t i = 1;; i++) {
    size_t most = MostCommon(Tuples(values, i));
    if (most < 35) {
      ASSERT_GE(i, 3u);
      break;
    }
    largest = std::max(largest, pow((double)most / (double)(values.size() - i + 1), 1.0 / (double)i));
  }
  EXPECT_NEAR(TTupleMinEntropy(values.data(), values.size()), -log2(UpperBound(largest, values.size())),
              1e-12);
}

// 0, 1, 2, 0, 1, 2, ... 3000 long: the most common i-tuple occurs
// ceil((3000 - i + 1) / 3) times, at least 35 up to t = 2898, where
// P = 35 / 103 and P^(1/2898) is the largest, so close to 1 that its
// upper bound reaches 1: no entropy. (Tuples counted only up to 256 long
// would leave (1/3)^(1/256) and some 0.002 bits.)
TEST(TTupleMinEntropy, CountsTuplesOfEveryLengthInAPeriodicSequence) {
  const size_t n = 3000;
  std::vector<unsigned char> values;
  for (size_t i = 0; i < n; i++) values.push_back((unsigned char)(i % 3));
  double largest = 0;
  for (size_t i = 1; (n - i + 1 + 2) / 3 >= 35; i++) {
    double q = (double)((n - i + 1 + 2) / 3);
    largest = std::max(largest, pow(q / (double)(n - i + 1), 1.0 / (double)i));
  }
  ASSERT_NEAR(largest, pow(35.0 / 103.0, 1.0 / 2898.0), 1e-15);
  ASSERT_GE(UpperBound(largest, n), 1.0);
  EXPECT_EQ(TTupleMinEntropy(values.data(), values.size()), 0.0);
  EXPECT_LT(LrsMinEntropy(values.data(), values.size()), 0.01);
}

// u the first length whose most common tuple occurs fewer than 20 times,
// v the longest repeated; P_W from the pairs of equal tuples, counted in
// a map.
TEST(LrsMinEntropy, FollowsTheFormulaOverThePairsOfEqualTuples) {
  std::vector<unsigned char> values = FourSymbols(4000);
  size_t u = 1;
  while (MostCommon(Tuples(values, u)) >= 20) u++;
  double largest = 0;
  size_t w = u;
  for (;; w++) {
    std::map<std::vector<unsigned char>, size_t> counts = Tuples(values, w);
    if (MostCommon(counts) < 2) break;
    double pairs = 0;
    for (const auto &entry : counts) pairs += (double)entry.second * (double)(entry.second - 1) / 2;
    double tuples = (double)(values.size() - w + 1);
    largest = std::max(largest, pow(pairs / (tuples * (tuples - 1) / 2), 1.0 / (double)w));
  }
  ASSERT_GT(w, u + 2) << "the sequence should repeat tuples of several lengths from u on";
  EXPECT_NEAR(LrsMinEntropy(values.data(), values.size()), -log2(UpperBound(largest, values.size())),
              1e-12);
}

// Two hundred different symbols: no tuple repeats and no symbol occurs 35
// (or even 20) times, so neither estimate on tuples is defined and both
// stand on the most common value, p = 1/200.
TEST(MinEntropy, TupleEstimatesWithoutTheirTuplesStandOnTheMostCommonValue) {
  std::vector<unsigned char> values;
  for (int i = 0; i < 200; i++) values.push_back((unsigned char)(i * 7 % 256));
  double expected = -log2(UpperBound(1.0 / 200, 200));
  EXPECT_NEAR(TTupleMinEntropy(values.data(), values.size()), expected, 1e-12);
  EXPECT_NEAR(LrsMinEntropy(values.data(), values.size()), expected, 1e-12);
}

}  // namespace
