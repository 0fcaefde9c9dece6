#ifndef HAVLO_TESTS_GENERATOR_FAILING_UMAC_H
#define HAVLO_TESTS_GENERATOR_FAILING_UMAC_H

#include "crypto/umac.h"

// The next this many UmacCreate calls return null.
extern int UmacCreateFailures;

#endif
