// The most-common-value estimate. See min_entropy.h.
#include "tools/min_entropy.h"

#include <math.h>

/* see min_entropy.h */
double McvMinEntropy(const unsigned char *values, size_t count) {
  if (count < 2) return 0.0;
  size_t occurrences[256] = {0};
  size_t most = 0;
  for (size_t i = 0; i < count; i++) {
    if (++occurrences[values[i]] > most) most = occurrences[values[i]];
  }
  double p = (double)most / (double)count;
  double upper = p + 2.576 * sqrt(p * (1.0 - p) / (double)(count - 1));
  // Few values can push the bound past 1: two different ones give 0.5 + 2.576 * 0.5 = 1.788, whose
  // negated logarithm would be below zero.
  if (upper >= 1.0) return 0.0;
  return -log2(upper);
}
