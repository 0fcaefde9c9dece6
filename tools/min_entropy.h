// Estimates of min-entropy per sample from NIST SP 800-90B, for a
// sequence of 8-bit symbols (the input format of NIST's reference tool),
// platform-free. Each returns bits per sample, 0 to 8; fewer than two
// symbols give 0: nothing can be bounded.
#ifndef HAVLO_TOOLS_MIN_ENTROPY_H
#define HAVLO_TOOLS_MIN_ENTROPY_H

#include <stddef.h>

// The most-common-value estimate (6.3.1): with p the largest share of one
// value among the count, its upper 99% bound
// p_u = min(1, p + 2.576 * sqrt(p * (1 - p) / (count - 1))) and
// H = -log2(p_u).
double McvMinEntropy(const unsigned char *values, size_t count);

// The Markov estimate (6.3.3), which the standard defines for bits: the
// symbols are read as a bit string, most significant bit first, and the
// first-order Markov model of that string gives the most likely of the
// six candidate 128-bit sequences (all 0, 0101.., 011..1, 100..0, 1010..,
// all 1), probability p_max; per bit min(1, -log2(p_max) / 128), times 8
// per symbol, as the reference tool does for non-binary input.
double MarkovMinEntropy(const unsigned char *values, size_t count);

// The t-Tuple estimate (6.3.5): t the largest tuple length whose most
// common tuple occurs at least 35 times (at most T_TUPLE_LONGEST); for
// i = 1 to t, P_i = Q_i / (count - i + 1) with Q_i the count of the most
// common i-tuple; P_max = max P_i^(1/i), its upper bound
// p_u = min(1, P_max + 2.576 * sqrt(P_max * (1 - P_max) / (count - 1)))
// and H = -log2(p_u). Tuples are told apart by a 64-bit hash; two that
// share one count as one, which can only lower the estimate.
double TTupleMinEntropy(const unsigned char *values, size_t count);

// A bound on the tuple length, so that a long periodic sequence costs no
// more than count * T_TUPLE_LONGEST steps; a longer t could only lower
// the estimate of such a sequence further, from a figure already near 0.
#define T_TUPLE_LONGEST 256

#endif
