// Estimates of min-entropy per sample from NIST SP 800-90B (6.3.1 to
// 6.3.6), for a sequence of 8-bit symbols (the input format of NIST's
// reference tool), platform-free. Each returns bits per symbol, 0 to 8.
//
// The most-common-value, t-Tuple and longest-repeated-substring estimates
// read the symbols as they are. The collision, Markov and compression
// estimates are defined by the standard for binary input only: they read
// the symbols as a bit string, most significant bit first, and report 8
// times their figure per bit, as the reference tool does for non-binary
// input.
//
// Too few symbols to bound anything (fewer than two, or for the
// compression estimate fewer than its dictionary needs) give 0: a caller
// that takes the lowest estimate then credits nothing.
#ifndef HAVLO_TOOLS_MIN_ENTROPY_H
#define HAVLO_TOOLS_MIN_ENTROPY_H

#include <stddef.h>

// The most-common-value estimate (6.3.1): with p the largest share of one
// value among the count, its upper 99% bound
// p_u = min(1, p + 2.576 * sqrt(p * (1 - p) / (count - 1))) and
// H = -log2(p_u).
double McvMinEntropy(const unsigned char *values, size_t count);

// The collision estimate (6.3.2) on the bit string: from each start, the
// bits up to and including the first that repeats an earlier one since
// that start make one collision time t (2 or 3 for bits); with their mean
// X and standard deviation s over the v complete ones, the lower bound
// X' = X - 2.576 * s / sqrt(v) is solved for p in [1/2, 1] from the
// expected time E[t] = 2 + 2 p (1 - p), so p = 1/2 + sqrt(5/4 - X'/2)
// (1/2 when X' is 2.5 or more, 1 when it is 2 or less); per bit -log2(p).
double CollisionMinEntropy(const unsigned char *values, size_t count);

// The Markov estimate (6.3.3) on the bit string: the first-order Markov
// model of the string gives the most likely of the six candidate 128-bit
// sequences (all 0, 0101.., 011..1, 100..0, 1010.., all 1), probability
// p_max; per bit min(1, -log2(p_max) / 128).
double MarkovMinEntropy(const unsigned char *values, size_t count);

// The compression estimate (6.3.4) on the bit string: cut into 6-bit
// blocks, the first 1000 fill a dictionary of each block value's last
// position, and each later block i gives D_i, the distance back to its
// value's last position (i itself when never seen). With X the mean of
// log2 D_i over the v test blocks and
// s = 0.5907 * sqrt(sum (log2 D_i)^2 / (v - 1) - X^2), the lower bound
// X' = X - 2.576 * s / sqrt(v) is solved by bisection for p in [2^-6, 1]
// from X' = G(p) + 63 G((1 - p) / 63), G as the standard defines it; per
// bit -log2(p) / 6, or 1 when even p = 2^-6 falls short of X'. Needs at
// least COMPRESSION_LEAST_SYMBOLS symbols.
double CompressionMinEntropy(const unsigned char *values, size_t count);

// Symbols the compression estimate needs: a full dictionary and two test
// blocks (1002 blocks of 6 bits).
#define COMPRESSION_LEAST_SYMBOLS 752

// The t-Tuple estimate (6.3.5): t the largest tuple length whose most
// common tuple occurs at least 35 times; for i = 1 to t,
// P_i = Q_i / (count - i + 1) with Q_i the count of the most common
// i-tuple; P_max = max P_i^(1/i), its upper bound
// p_u = min(1, P_max + 2.576 * sqrt(P_max * (1 - P_max) / (count - 1)))
// and H = -log2(p_u). Every length up to t is counted exactly (a suffix
// array), however long t is. When no symbol occurs 35 times there is no t;
// the estimate is then that of length 1 alone, the most-common-value one.
double TTupleMinEntropy(const unsigned char *values, size_t count);

// The longest-repeated-substring estimate (6.3.6): u the smallest tuple
// length whose most common tuple occurs fewer than 20 times, v the length
// of the longest tuple that occurs twice; for W = u to v,
// P_W = (sum over distinct W-tuples of C(c, 2)) / C(count - W + 1, 2) with
// c each tuple's count, P_max = max P_W^(1/W), its upper 99% bound as
// above, H = -log2(p_u). Counted exactly, by a suffix array. When v < u
// the standard gives no estimate; the most-common-value one stands in.
double LrsMinEntropy(const unsigned char *values, size_t count);

// All six, and the lowest of them.
struct MinEntropyEstimates {
  double mcv;
  double collision;
  double markov;
  double compression;
  double tTuple;
  double lrs;
  double lowest;
};
void MinEntropyEstimate(const unsigned char *values, size_t count, MinEntropyEstimates *estimates);

#endif
