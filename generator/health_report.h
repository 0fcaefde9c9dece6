// The sources' side of the health tests (health.h): the credit of a kind
// they watch, and the one report of a change of state, a debugger line
// "[HAVLO] <kind> health test error = <n>\r\n", n being 1 for the
// repetition count test, 2 for the adaptive proportion test and 0 for the
// recovery.
#ifndef HAVLO_GENERATOR_HEALTH_REPORT_H
#define HAVLO_GENERATOR_HEALTH_REPORT_H

#include <stdint.h>

#include "generator/credit.h"
#include "generator/health.h"

// Reports change (HealthTestFeed's result) for the kind named name;
// HEALTH_UNCHANGED reports nothing.
void HealthReport(const char *name, int32_t change);

// The credit of a reading of value of kind at place, watched by test: the
// test sees every value, with the cutoffs of the kind's credit
// (CreditOfKind), and its change is reported under name; the credit rule
// judges every value too (credit.h); the credit is 0 while the test
// fails.
int32_t WatchedCredit(HealthTest *test, CreditPlace *place, int32_t kind, uint64_t value,
                      const char *name);

#endif
