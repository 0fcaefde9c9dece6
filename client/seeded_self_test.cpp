/* see seeded_self_test.h */
#include "client/seeded_self_test.h"

#include "crypto/ctr_drbg.h"

// Passes CtrDrbgSelfTest's verdict through without storing it; FirstUse calls this under its mutex
// and keeps the result.
int SeededSelfTest(void) { return CtrDrbgSelfTest(); }
