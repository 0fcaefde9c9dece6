// The continuous health tests. See health.h.
#include "generator/health.h"

namespace {

// Indexed by bits a sample; slot 0 only repeats the 1-bit cutoffs, since zero bits would make
// CeilDivide divide by zero.
constexpr HealthCutoffs kCutoffs[HEALTH_MOST_BITS + 1] = {
    HealthCutoffsFor(1), HealthCutoffsFor(1), HealthCutoffsFor(2), HealthCutoffsFor(3),
    HealthCutoffsFor(4), HealthCutoffsFor(5), HealthCutoffsFor(6), HealthCutoffsFor(7),
    HealthCutoffsFor(8)};

// Starts a window with the reference difference.
void WindowStart(HealthTest *test, uint64_t difference) {
  test->reference = difference;
  // The reference counts as its own first match, so both counters start at 1.
  test->windowSeen = 1;
  test->matches = 1;
}

}  // namespace

/* see health.h */
int32_t HealthTestFeed(HealthTest *test, int32_t bits, uint64_t value) {
  int32_t held = bits < 1 ? 1 : bits > HEALTH_MOST_BITS ? HEALTH_MOST_BITS : bits;
  const HealthCutoffs &cutoffs = kCutoffs[held];
  uint64_t previous = test->previous;
  test->previous = value;
  if (test->values < 1) {
    test->values = 1;
    return HEALTH_UNCHANGED;
  }
  // Unsigned subtraction wraps, so a value below the previous one still gives a well-defined
  // difference.
  uint64_t difference = value - previous;
  bool firstDifference = test->values < 2;
  test->values = 2;

  int32_t failure = 0;
  // The first difference has no predecessor; without this test, a first difference of 0 would
  // match the zeroed lastDifference.
  test->run = !firstDifference && difference == test->lastDifference ? test->run + 1 : 1;
  test->lastDifference = difference;
  if (test->run >= cutoffs.repetition) failure = HEALTH_REPETITION_FAILED;

  bool windowEnded = false;
  if (test->windowSeen == 0) {
    WindowStart(test, difference);
  } else {
    test->windowSeen++;
    if (difference == test->reference) test->matches++;
    // When both tests fail on one value, this result replaces the repetition failure.
    if (test->matches >= cutoffs.proportion) failure = HEALTH_PROPORTION_FAILED;
    if (test->windowSeen == HEALTH_WINDOW) {
      test->windowSeen = 0;
      windowEnded = failure == 0;
    }
  }

  int32_t change = HEALTH_UNCHANGED;
  if (failure != 0) {
    // A failure starts a window afresh: recovery needs a whole one.
    test->windowSeen = 0;
    if (!test->failed) change = failure;
    test->failed = 1;
    // The count restarts after a failure: at 2 bits, 11 more equal differences are needed to fail
    // again.
    test->run = 0;
  } else if (test->failed && windowEnded) {
    test->failed = 0;
    change = HEALTH_RECOVERED;
  }
  return change;
}

/* see health.h */
int HealthTestPassing(const HealthTest *test) { return !test->failed; }
