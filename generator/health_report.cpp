// The health tests' report. See health_report.h.
#include "generator/health_report.h"

#include <windows.h>
#include <stdio.h>


/* see health_report.h */
void HealthReport(const char *name, int32_t change) {
  if (change == HEALTH_UNCHANGED) return;
  char line[96];
  snprintf(line, sizeof line, "[HAVLO] %s health test error = %d\r\n", name, (int)change);
  OutputDebugStringA(line);
}

/* see health_report.h */
int32_t WatchedCredit(HealthTest *test, CreditPlace *place, int32_t kind, uint64_t value,
                      const char *name) {
  // The test is fed before its verdict is read below, so the value that causes a failure already
  // earns 0, and the one that completes a recovery earns its credit again.
  HealthReport(name, HealthTestFeed(test, CreditOfKind(kind), value));
  int32_t credit = CreditJudge(place, kind, value);
  return HealthTestPassing(test) ? credit : 0;
}
