// Run under valgrind's memcheck: the entropy input and the additional
// input are marked undefined, so that everything derived from them (Key,
// V, the round keys, every block and the output) is undefined too, and
// memcheck reports each conditional jump, conditional move and memory
// address that depends on one of them. A clean run on both AES paths
// shows that no secret steers a branch or a look-up; the output may stay
// undefined, it is never examined. Exits 0 when it ran its calls under
// valgrind, 1 when a call failed, 2 when not under valgrind at all.
#include <stdio.h>
#include <string.h>
#include <valgrind/memcheck.h>
#include <valgrind/valgrind.h>

#include <vector>

#include "crypto/aes256.h"
#include "crypto/ctr_drbg.h"

namespace {

int RunSecretCalls(void) {
  unsigned char entropy[CTR_DRBG_SEED_BYTES], reseedEntropy[CTR_DRBG_SEED_BYTES];
  unsigned char additional[CTR_DRBG_SEED_BYTES];
  memset(entropy, 0x11, sizeof entropy);
  memset(reseedEntropy, 0x22, sizeof reseedEntropy);
  memset(additional, 0x33, sizeof additional);
  VALGRIND_MAKE_MEM_UNDEFINED(entropy, sizeof entropy);
  VALGRIND_MAKE_MEM_UNDEFINED(reseedEntropy, sizeof reseedEntropy);
  VALGRIND_MAKE_MEM_UNDEFINED(additional, sizeof additional);
  const unsigned char personalization[] = "process 1234, instance 5";
  std::vector<unsigned char> out(CTR_DRBG_MAX_REQUEST_BYTES);

  CtrDrbg drbg;
  // Sizes that take the short path, the long path with and without a
  // partial block, and the longest request.
  const size_t sizes[] = {1, 32, 80, 81, 4096, 4097, CTR_DRBG_MAX_REQUEST_BYTES};
  int ok = CtrDrbgInstantiate(&drbg, entropy, personalization, sizeof personalization);
  for (size_t size : sizes) {
    ok = ok && CtrDrbgGenerate(&drbg, out.data(), size, additional, sizeof additional) &&
         CtrDrbgGenerate(&drbg, out.data(), size, nullptr, 0);
  }
  ok = ok && CtrDrbgReseed(&drbg, reseedEntropy, additional, 20) &&
       CtrDrbgGenerate(&drbg, out.data(), 32, nullptr, 0);
  CtrDrbgWipe(&drbg);
  return ok;
}

}  // namespace

int main() {
  if (!RUNNING_ON_VALGRIND) {
    fprintf(stderr, "ctr_drbg_constant_time: run me under valgrind\n");
    return 2;
  }
  for (int software = 0; software < 2; software++) {
    Aes256ForceSoftware(software);
    printf("%s\n", Aes256UsesProcessorInstructions() ? "AES instructions" : "bitsliced AES");
    if (!RunSecretCalls()) {
      fprintf(stderr, "ctr_drbg_constant_time: a call of the generator failed\n");
      return 1;
    }
  }
  return 0;
}
