// Continuous health tests (NIST SP 800-90B, section 4.4) on the first
// differences of a kind of sample that comes from one place: the clock of
// entry 0 and the high-resolution timing. A kind that fails earns nothing
// until a whole window has passed again. The tests only judge: each feed
// hands its change of state back, and the source that fed it reports the
// failure and the recovery (HealthReport, health_report.h). Platform-free.
//
// The cutoffs follow from the credited estimate, H = HEALTH_CREDIT_BITS
// bits a sample, and a false-alarm rate of alpha = 2^-HEALTH_ALPHA_EXPONENT:
//   repetition count test: C = 1 + ceil(-log2(alpha) / H)
//   adaptive proportion test, window W = HEALTH_WINDOW:
//     C = 1 + CRITBINOM(W, 2^-H, 1 - alpha), the smallest k for which the
//     binomial distribution B(W, 2^-H) gives P(X <= k) >= 1 - alpha.
#ifndef HAVLO_GENERATOR_HEALTH_H
#define HAVLO_GENERATOR_HEALTH_H

#include <stdint.h>

#define HEALTH_CREDIT_BITS 2
#define HEALTH_ALPHA_EXPONENT 20
#define HEALTH_WINDOW 512

namespace health_cutoff {

constexpr int32_t CeilDivide(int32_t a, int32_t b) { return (a + b - 1) / b; }

constexpr double PowerOf(double base, int32_t exponent) {
  double result = 1.0;
  for (int32_t i = 0; i < exponent; i++) result *= base;
  return result;
}

// The smallest k with P(X <= k) >= 1 - alpha for X ~ B(n, p), the terms
// of the distribution built one from the next.
constexpr int32_t CritBinom(int32_t n, double p, int32_t alphaExponent) {
  double goal = 1.0 - 1.0 / PowerOf(2.0, alphaExponent);
  double term = PowerOf(1.0 - p, n);
  double cumulative = term;
  int32_t k = 0;
  while (cumulative < goal && k < n) {
    term *= (double)(n - k) / (double)(k + 1) * p / (1.0 - p);
    k++;
    cumulative += term;
  }
  return k;
}

}  // namespace health_cutoff

// 11 for 2 bits a sample and alpha = 2^-20.
constexpr int32_t HEALTH_REPETITION_CUTOFF =
    1 + health_cutoff::CeilDivide(HEALTH_ALPHA_EXPONENT, HEALTH_CREDIT_BITS);
// 177 for a window of 512, 2 bits a sample and alpha = 2^-20.
constexpr int32_t HEALTH_PROPORTION_CUTOFF =
    1 + health_cutoff::CritBinom(HEALTH_WINDOW, 1.0 / (double)(1 << HEALTH_CREDIT_BITS),
                                 HEALTH_ALPHA_EXPONENT);

// The state of both tests for one kind. All zero: nothing seen, passing.
struct HealthTest {
  uint64_t previous;       // the last value
  uint64_t lastDifference; // the last first difference
  int32_t values;          // values seen, up to 2
  int32_t run;             // the current run of equal differences
  uint64_t reference;      // the window's first difference
  int32_t windowSeen;      // differences of the window so far
  int32_t matches;         // of those, equal to the reference
  int32_t failed;          // 1 from a failure until a whole window passes
};

// The change of state a value brings about.
#define HEALTH_UNCHANGED (-1)
#define HEALTH_RECOVERED 0
#define HEALTH_REPETITION_FAILED 1
#define HEALTH_PROPORTION_FAILED 2

// Feeds the next value of the kind to both tests and returns the change
// it brought: a failure (the first of either test while the kind passed),
// the recovery (a whole window of HEALTH_WINDOW differences that passed
// both tests again after a failure), or HEALTH_UNCHANGED.
int32_t HealthTestFeed(HealthTest *test, uint64_t value);

// 1 while the kind passes, 0 from a failure until its recovery.
int HealthTestPassing(const HealthTest *test);

#endif
