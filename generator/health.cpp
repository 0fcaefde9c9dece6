// The continuous health tests. See health.h.
#include "generator/health.h"

#include <windows.h>
#include <stdio.h>

namespace {

const int kRepetitionFailed = 1;
const int kProportionFailed = 2;
const int kRecovered = 0;

void Report(const char *name, int code) {
  char line[96];
  snprintf(line, sizeof line, "[HAVLO] %s health test error = %d\r\n", name, code);
  OutputDebugStringA(line);
}

// Starts a window with the reference difference.
void WindowStart(HealthTest *test, uint64_t difference) {
  test->reference = difference;
  test->windowSeen = 1;
  test->matches = 1;
}

}  // namespace

/* see health.h */
int HealthTestFeed(HealthTest *test, uint64_t value, const char *name) {
  uint64_t previous = test->previous;
  test->previous = value;
  if (test->values < 1) {
    test->values = 1;
    return !test->failed;
  }
  uint64_t difference = value - previous;
  bool firstDifference = test->values < 2;
  test->values = 2;

  int failure = 0;
  test->run = !firstDifference && difference == test->lastDifference ? test->run + 1 : 1;
  test->lastDifference = difference;
  if (test->run >= HEALTH_REPETITION_CUTOFF) failure = kRepetitionFailed;

  bool windowEnded = false;
  if (test->windowSeen == 0) {
    WindowStart(test, difference);
  } else {
    test->windowSeen++;
    if (difference == test->reference) test->matches++;
    if (test->matches >= HEALTH_PROPORTION_CUTOFF) failure = kProportionFailed;
    if (test->windowSeen == HEALTH_WINDOW) {
      test->windowSeen = 0;
      windowEnded = failure == 0;
    }
  }

  if (failure != 0) {
    // A failure starts a window afresh: recovery needs a whole one.
    test->windowSeen = 0;
    if (!test->failed) Report(name, failure);
    test->failed = 1;
    test->run = 0;
  } else if (test->failed && windowEnded) {
    test->failed = 0;
    Report(name, kRecovered);
  }
  return !test->failed;
}
