// Continuous health tests (NIST SP 800-90B, section 4.4) on the first
// differences of a credited kind of sample that comes from one place: the
// steps of the yields and the runs of the jitter workload. A kind that
// fails earns nothing until a whole window has passed again. The tests
// only judge: each feed hands its change of state back, and the source
// that fed it reports the failure and the recovery (HealthReport,
// health_report.h). Platform-free.
//
// The cutoffs follow from the kind's credited estimate, H bits a sample
// (CreditOfKind, credit.h), and a false-alarm rate of
// alpha = 2^-HEALTH_ALPHA_EXPONENT:
//   repetition count test: C = 1 + ceil(-log2(alpha) / H)
//   adaptive proportion test, window W = HEALTH_WINDOW:
//     C = 1 + CRITBINOM(W, 2^-H, 1 - alpha), the smallest k for which the
//     binomial distribution B(W, 2^-H) gives P(X <= k) >= 1 - alpha.
#ifndef HAVLO_GENERATOR_HEALTH_H
#define HAVLO_GENERATOR_HEALTH_H

#include <stdint.h>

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

// The most bits a sample a cutoff is worked out for.
#define HEALTH_MOST_BITS 8

struct HealthCutoffs {
  int32_t repetition;  // equal differences in a row that fail
  int32_t proportion;  // occurrences of the window's first difference that fail
};

// The cutoffs for H bits a sample, 1 to HEALTH_MOST_BITS: for 2 bits and
// alpha = 2^-20, 11 and 177; for 1 bit, 21 and 1 + CRITBINOM(512, 1/2,
// 1 - 2^-20).
constexpr HealthCutoffs HealthCutoffsFor(int32_t bits) {
  return {1 + health_cutoff::CeilDivide(HEALTH_ALPHA_EXPONENT, bits),
          1 + health_cutoff::CritBinom(HEALTH_WINDOW, 1.0 / health_cutoff::PowerOf(2.0, bits),
                                       HEALTH_ALPHA_EXPONENT)};
}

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

// Feeds the next value of a kind credited bits a sample (1 to
// HEALTH_MOST_BITS; outside, the nearest) to both tests and returns the
// change it brought: a failure (the first of either test while the kind
// passed), the recovery (a whole window of HEALTH_WINDOW differences that
// passed both tests again after a failure), or HEALTH_UNCHANGED.
int32_t HealthTestFeed(HealthTest *test, int32_t bits, uint64_t value);

// 1 while the kind passes, 0 from a failure until its recovery.
int HealthTestPassing(const HealthTest *test);

#endif
