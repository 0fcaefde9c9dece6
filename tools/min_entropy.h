// The most-common-value estimate of min-entropy (NIST SP 800-90B, section
// 6.3.1), platform-free.
#ifndef HAVLO_TOOLS_MIN_ENTROPY_H
#define HAVLO_TOOLS_MIN_ENTROPY_H

#include <stddef.h>

// Min-entropy per sample, in bits (0 to 8), of count byte values: with p
// the largest share of one value among the count, its upper 99% bound
// p_u = min(1, p + 2.576 * sqrt(p * (1 - p) / (count - 1))) and
// H = -log2(p_u). Fewer than two values give 0: nothing can be bounded.
double McvMinEntropy(const unsigned char *values, size_t count);

#endif
