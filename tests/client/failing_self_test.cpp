// The client library's self-test over an AES that computes a wrong answer
// for every block: linked in place of seeded_self_test.cpp into a test
// build of the library, whose first use then sees the self-test fail.
#include "client/seeded_self_test.h"

#include "crypto/aes256.h"
#include "crypto/ctr_drbg.h"

int SeededSelfTest(void) {
  Aes256InjectFault(1);
  int passed = CtrDrbgSelfTest();
  Aes256InjectFault(0);
  return passed;
}
