// Estimates of min-entropy. See min_entropy.h.
//
// The estimators on bits read a symbol's bits most significant first; the
// t-Tuple and longest-repeated-substring estimates rest on one suffix
// array of the symbols and its longest-common-prefix array, from which the
// count of the most common tuple of every length, and the number of pairs
// of equal tuples of every length, follow in linear time.
#include "tools/min_entropy.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace {

const double kZ99 = 2.576;

// -log2 of the upper 99% bound of a probability estimated from count
// samples; 0 (never -0) when the bound reaches 1.
double BoundedEntropy(double p, size_t count) {
  double upper = p + kZ99 * sqrt(p * (1.0 - p) / (double)(count - 1));
  if (upper >= 1.0) return 0.0;
  return -log2(upper);
}

int BitAt(const unsigned char *values, size_t i) { return (values[i / 8] >> (7 - i % 8)) & 1; }

// ---- Tuples, through the suffix array ----

// The suffixes of values in lexicographic order, by prefix doubling.
std::vector<int32_t> SuffixArray(const unsigned char *values, size_t count) {
  const int32_t n = (int32_t)count;
  std::vector<int32_t> order(count), rank(count), next(count);
  for (int32_t i = 0; i < n; i++) {
    order[(size_t)i] = i;
    rank[(size_t)i] = values[i];
  }
  for (int32_t k = 1;; k *= 2) {
    auto second = [&](int32_t i) { return i + k < n ? rank[(size_t)(i + k)] : -1; };
    auto before = [&](int32_t a, int32_t b) {
      if (rank[(size_t)a] != rank[(size_t)b]) return rank[(size_t)a] < rank[(size_t)b];
      return second(a) < second(b);
    };
    std::sort(order.begin(), order.end(), before);
    next[(size_t)order[0]] = 0;
    for (int32_t i = 1; i < n; i++) {
      next[(size_t)order[(size_t)i]] =
          next[(size_t)order[(size_t)i - 1]] + (before(order[(size_t)i - 1], order[(size_t)i]) ? 1 : 0);
    }
    rank.swap(next);
    if (rank[(size_t)order[(size_t)n - 1]] == n - 1 || k >= n) break;
  }
  return order;
}

// common[k]: the length of the common prefix of the suffixes at order
// k and k + 1, for k = 0 to count - 2 (Kasai's algorithm).
std::vector<int32_t> CommonPrefixes(const unsigned char *values, size_t count,
                                    const std::vector<int32_t> &order) {
  const int32_t n = (int32_t)count;
  std::vector<int32_t> position(count);
  for (int32_t k = 0; k < n; k++) position[(size_t)order[(size_t)k]] = k;
  std::vector<int32_t> common(count > 0 ? count - 1 : 0);
  int32_t h = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t k = position[(size_t)i];
    if (k + 1 >= n) {
      h = 0;
      continue;
    }
    int32_t j = order[(size_t)k + 1];
    while (i + h < n && j + h < n && values[i + h] == values[j + h]) h++;
    common[(size_t)k] = h;
    if (h > 0) h--;
  }
  return common;
}

// What the estimators on tuples need, for every length W from 1 to the
// longest repeated one (index W; index 0 unused).
struct TupleCounts {
  // most[W]: occurrences of the most common W-tuple.
  std::vector<uint64_t> most;
  // pairs[W]: pairs of positions whose W-tuples are equal.
  std::vector<double> pairs;
  int32_t longestRepeated;
};

// A run of suffixes in order that share a prefix of length W is a stretch
// of common[] at least W; the most common W-tuple is the longest such
// stretch plus one, and the equal pairs are the stretches' sub-ranges.
// Each entry is the least of the stretch around it as far as its
// neighbours are not smaller: the widest stretch at its value, and (left
// ties going to the earlier entry) the count of sub-ranges whose least it
// is.
TupleCounts CountTuples(const unsigned char *values, size_t count) {
  TupleCounts counts;
  std::vector<int32_t> order = SuffixArray(values, count);
  std::vector<int32_t> common = CommonPrefixes(values, count, order);
  const int32_t m = (int32_t)common.size();
  int32_t longest = 0;
  for (int32_t c : common) longest = std::max(longest, c);
  counts.longestRepeated = longest;

  // smallerLeft: the nearest earlier entry below; notAboveLeft: at or
  // below; smallerRight: the nearest later entry below.
  std::vector<int32_t> smallerLeft(common.size()), notAboveLeft(common.size()),
      smallerRight(common.size());
  std::vector<int32_t> stack;
  for (int32_t k = 0; k < m; k++) {
    while (!stack.empty() && common[(size_t)stack.back()] >= common[(size_t)k]) stack.pop_back();
    smallerLeft[(size_t)k] = stack.empty() ? -1 : stack.back();
    stack.push_back(k);
  }
  stack.clear();
  for (int32_t k = 0; k < m; k++) {
    while (!stack.empty() && common[(size_t)stack.back()] > common[(size_t)k]) stack.pop_back();
    notAboveLeft[(size_t)k] = stack.empty() ? -1 : stack.back();
    stack.push_back(k);
  }
  stack.clear();
  for (int32_t k = m - 1; k >= 0; k--) {
    while (!stack.empty() && common[(size_t)stack.back()] >= common[(size_t)k]) stack.pop_back();
    smallerRight[(size_t)k] = stack.empty() ? m : stack.back();
    stack.push_back(k);
  }

  std::vector<uint64_t> widest((size_t)longest + 2, 0);
  std::vector<double> pairsAt((size_t)longest + 2, 0.0);
  for (int32_t k = 0; k < m; k++) {
    size_t h = (size_t)common[(size_t)k];
    uint64_t width = (uint64_t)(smallerRight[(size_t)k] - smallerLeft[(size_t)k] - 1);
    widest[h] = std::max(widest[h], width);
    pairsAt[h] += (double)(k - notAboveLeft[(size_t)k]) * (double)(smallerRight[(size_t)k] - k);
  }
  counts.most.assign((size_t)longest + 2, 1);
  counts.pairs.assign((size_t)longest + 2, 0.0);
  uint64_t wider = 0;
  double morePairs = 0.0;
  for (size_t w = (size_t)longest; w >= 1; w--) {
    wider = std::max(wider, widest[w]);
    morePairs += pairsAt[w];
    counts.most[w] = wider + 1;
    counts.pairs[w] = morePairs;
  }
  return counts;
}

// The t-Tuple estimate from the tuple counts of the values.
double TTupleFromCounts(const unsigned char *values, size_t count, const TupleCounts &counts) {
  const uint64_t kTupleCutoff = 35;
  double largest = 0.0;
  for (size_t i = 1; i < counts.most.size() && counts.most[i] >= kTupleCutoff; i++) {
    double p = pow((double)counts.most[i] / (double)(count - i + 1), 1.0 / (double)i);
    largest = std::max(largest, p);
  }
  if (largest == 0.0) return McvMinEntropy(values, count);
  return BoundedEntropy(largest, count);
}

// The longest-repeated-substring estimate from the tuple counts.
double LrsFromCounts(const unsigned char *values, size_t count, const TupleCounts &counts) {
  const uint64_t kRareBelow = 20;
  size_t u = 1;
  while (u < counts.most.size() && counts.most[u] >= kRareBelow) u++;
  size_t v = (size_t)counts.longestRepeated;
  if (v < u) return McvMinEntropy(values, count);
  double largest = 0.0;
  for (size_t w = u; w <= v; w++) {
    double tuples = (double)(count - w + 1);
    double p = pow(counts.pairs[w] / (tuples * (tuples - 1) / 2), 1.0 / (double)w);
    largest = std::max(largest, p);
  }
  return BoundedEntropy(largest, count);
}

// ---- The compression estimate ----

const int kBlockBits = 6;
const size_t kDictionaryBlocks = 1000;
const double kCompressionSpread = 0.5907;

// The standard's G(z), the expected mean of log2 D over the test blocks
// d + 1 to n when each block repeats with probability z:
//   G(z) = 1/v sum_{t=d+1..n} sum_{u=1..t} log2(u) F(z, t, u),
//   F = z^2 (1 - z)^(u - 1) for u < t, z (1 - z)^(t - 1) for u = t.
// Each u < t appears once for every t above both u and d, which turns the
// double sum into one over u.
double ExpectedLogDistance(double z, size_t blocks, const std::vector<double> &log2Of) {
  const size_t d = kDictionaryBlocks;
  double v = (double)(blocks - d);
  double sum = 0.0;
  double power = 1.0;  // (1 - z)^(u - 1)
  for (size_t u = 1; u <= blocks && power > 0.0; u++) {
    if (u < blocks) sum += log2Of[u] * z * z * power * (double)(blocks - std::max(d, u));
    if (u > d) sum += log2Of[u] * z * power;
    power *= 1.0 - z;
  }
  return sum / v;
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
double CollisionMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  size_t bits = count * 8;
  double times = 0, sum = 0, squares = 0;
  for (size_t at = 0; at + 1 < bits;) {
    int t;
    if (BitAt(values, at) == BitAt(values, at + 1)) {
      t = 2;
    } else if (at + 2 < bits) {
      t = 3;
    } else {
      break;
    }
    times++;
    sum += t;
    squares += (double)t * t;
    at += (size_t)t;
  }
  if (times < 2) return 0.0;
  double mean = sum / times;
  double variance = (squares - times * mean * mean) / (times - 1);
  double deviation = variance > 0 ? sqrt(variance) : 0.0;
  double lower = mean - kZ99 * deviation / sqrt(times);
  if (lower <= 2.0) return 0.0;
  double p = lower >= 2.5 ? 0.5 : 0.5 + sqrt(1.25 - 0.5 * lower);
  if (p >= 1.0) return 0.0;
  return 8.0 * -log2(p);
}

/* see min_entropy.h */
double MarkovMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  const int n = 128;
  size_t bits = count * 8;
  // Transitions from each bit value to each, and the bits of each value.
  double transitions[2][2] = {{0, 0}, {0, 0}};
  double ones = 0;
  for (size_t i = 0; i < bits; i++) {
    ones += BitAt(values, i);
    if (i + 1 < bits) transitions[BitAt(values, i)][BitAt(values, i + 1)]++;
  }
  double p1 = ones / (double)bits;
  double p0 = 1.0 - p1;
  double from0 = transitions[0][0] + transitions[0][1];
  double from1 = transitions[1][0] + transitions[1][1];
  double p00 = from0 > 0 ? transitions[0][0] / from0 : 0.0;
  double p01 = from0 > 0 ? transitions[0][1] / from0 : 0.0;
  double p10 = from1 > 0 ? transitions[1][0] / from1 : 0.0;
  double p11 = from1 > 0 ? transitions[1][1] / from1 : 0.0;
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
double CompressionMinEntropy(const unsigned char *values, size_t count) {
  if (count < COMPRESSION_LEAST_SYMBOLS) return 0.0;
  const size_t blocks = count * 8 / kBlockBits;
  const size_t d = kDictionaryBlocks;
  std::vector<size_t> lastSeen((size_t)1 << kBlockBits, 0);
  std::vector<double> log2Of(blocks + 1, 0.0);
  for (size_t u = 1; u <= blocks; u++) log2Of[u] = log2((double)u);
  double sum = 0, squares = 0;
  for (size_t i = 1; i <= blocks; i++) {
    unsigned block = 0;
    for (int b = 0; b < kBlockBits; b++) {
      block = block << 1 | (unsigned)BitAt(values, (i - 1) * kBlockBits + (size_t)b);
    }
    if (i > d) {
      size_t distance = lastSeen[block] != 0 ? i - lastSeen[block] : i;
      sum += log2Of[distance];
      squares += log2Of[distance] * log2Of[distance];
    }
    lastSeen[block] = i;
  }
  double v = (double)(blocks - d);
  double mean = sum / v;
  double spreadSquared = squares / (v - 1) - mean * mean;
  double spread = kCompressionSpread * (spreadSquared > 0 ? sqrt(spreadSquared) : 0.0);
  double lower = mean - kZ99 * spread / sqrt(v);
  const double others = (double)((1 << kBlockBits) - 1);
  auto expected = [&](double p) {
    return ExpectedLogDistance(p, blocks, log2Of) +
           others * ExpectedLogDistance((1.0 - p) / others, blocks, log2Of);
  };
  double low = 1.0 / (double)(1 << kBlockBits);
  if (expected(low) < lower) return 8.0;
  if (lower <= 0.0) return 0.0;
  // The expectation falls as p grows: bisect for the p that gives lower.
  double high = 1.0;
  for (int i = 0; i < 100 && high - low > 1e-12; i++) {
    double middle = (low + high) / 2;
    if (expected(middle) >= lower) {
      low = middle;
    } else {
      high = middle;
    }
  }
  double p = (low + high) / 2;
  return p >= 1.0 ? 0.0 : 8.0 * -log2(p) / kBlockBits;
}

/* see min_entropy.h */
double TTupleMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  return TTupleFromCounts(values, count, CountTuples(values, count));
}

/* see min_entropy.h */
double LrsMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  return LrsFromCounts(values, count, CountTuples(values, count));
}

/* see min_entropy.h */
void MinEntropyEstimate(const unsigned char *values, size_t count, MinEntropyEstimates *estimates) {
  estimates->mcv = McvMinEntropy(values, count);
  estimates->collision = CollisionMinEntropy(values, count);
  estimates->markov = MarkovMinEntropy(values, count);
  estimates->compression = CompressionMinEntropy(values, count);
  if (count < 2) {
    estimates->tTuple = estimates->lrs = 0.0;
  } else {
    TupleCounts counts = CountTuples(values, count);
    estimates->tTuple = TTupleFromCounts(values, count, counts);
    estimates->lrs = LrsFromCounts(values, count, counts);
  }
  estimates->lowest = std::min({estimates->mcv, estimates->collision, estimates->markov,
                                estimates->compression, estimates->tTuple, estimates->lrs});
}
