// Estimates of min-entropy. See min_entropy.h.
#include "tools/min_entropy.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace {

const double kZ99 = 2.576;
const size_t kTupleCutoff = 35;
const int kMarkovLength = 128;

// -log2 of the upper 99% bound of a probability estimated from count.
double BoundedEntropy(double p, size_t count) {
  double upper = p + kZ99 * sqrt(p * (1.0 - p) / (double)(count - 1));
  if (upper >= 1.0) return 0.0;
  return -log2(upper);
}

}  // namespace

/* see min_entropy.h */
double McvMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  size_t occurrences[256] = {0};
  size_t most = 0;
  for (size_t i = 0; i < count; i++) {
    if (++occurrences[values[i]] > most) most = occurrences[values[i]];
  }
  return BoundedEntropy((double)most / (double)count, count);
}

/* see min_entropy.h */
double MarkovMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  size_t bits = count * 8;
  auto bit = [&](size_t i) { return (values[i / 8] >> (7 - i % 8)) & 1; };
  // Transitions from each bit value to each, and the bits of each value.
  double transitions[2][2] = {{0, 0}, {0, 0}};
  double ones = 0;
  for (size_t i = 0; i < bits; i++) {
    ones += bit(i);
    if (i + 1 < bits) transitions[bit(i)][bit(i + 1)]++;
  }
  double p1 = ones / (double)bits;
  double p0 = 1.0 - p1;
  double from0 = transitions[0][0] + transitions[0][1];
  double from1 = transitions[1][0] + transitions[1][1];
  double p00 = from0 > 0 ? transitions[0][0] / from0 : 0.0;
  double p01 = from0 > 0 ? transitions[0][1] / from0 : 0.0;
  double p10 = from1 > 0 ? transitions[1][0] / from1 : 0.0;
  double p11 = from1 > 0 ? transitions[1][1] / from1 : 0.0;
  const int n = kMarkovLength;
  // Logarithms, so that no product of 128 factors underflows to 0.
  auto lg = [](double p) { return p > 0 ? log2(p) : -INFINITY; };
  double candidates[6] = {
      lg(p0) + (n - 1) * lg(p00),
      lg(p0) + (n / 2) * lg(p01) + (n / 2 - 1) * lg(p10),
      lg(p0) + lg(p01) + (n - 2) * lg(p11),
      lg(p1) + lg(p10) + (n - 2) * lg(p00),
      lg(p1) + (n / 2) * lg(p10) + (n / 2 - 1) * lg(p01),
      lg(p1) + (n - 1) * lg(p11),
  };
  double most = *std::max_element(candidates, candidates + 6);
  // A certain sequence (most == 0) has no entropy, and not minus none.
  double perBit = most < 0.0 ? -most / n : 0.0;
  if (perBit > 1.0) perBit = 1.0;
  return 8.0 * perBit;
}

/* see min_entropy.h */
double TTupleMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  const uint64_t kBase = 0x100000001B3ull;
  // hashes[j]: the hash of the tuple of length i starting at j.
  std::vector<uint64_t> hashes(count, 0);
  std::vector<uint64_t> sorted;
  double largest = 0.0;
  for (size_t i = 1; i <= count && i <= T_TUPLE_LONGEST; i++) {
    size_t tuples = count - i + 1;
    for (size_t j = 0; j < tuples; j++) hashes[j] = hashes[j] * kBase + values[j + i - 1] + 1;
    sorted.assign(hashes.begin(), hashes.begin() + (ptrdiff_t)tuples);
    std::sort(sorted.begin(), sorted.end());
    size_t most = 0;
    for (size_t j = 0, run = 0; j < tuples; j++) {
      run = j > 0 && sorted[j] == sorted[j - 1] ? run + 1 : 1;
      if (run > most) most = run;
    }
    if (most < kTupleCutoff) break;
    double p = pow((double)most / (double)tuples, 1.0 / (double)i);
    if (p > largest) largest = p;
  }
  // No tuple, not even one symbol, occurs 35 times: the estimate rests on
  // the most common value, as at t = 1.
  if (largest == 0.0) return McvMinEntropy(values, count);
  return BoundedEntropy(largest, count);
}
