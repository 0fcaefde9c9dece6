// Which AES-256 runs: decided by cpuid on first use and then fixed for
// the process.
#include "crypto/aes256.h"

#include "crypto/aes256_paths.h"

namespace {

// 0 until the first call asks cpuid, then 1 (instructions) or 2
// (bitsliced). Two threads that ask at once both find the same answer and
// store the same value, so the relaxed atomics are all it needs.
int aesChoice;

#ifdef HAVLO_CHECKED
int forceSoftware;
int injectFault;
#endif

int UseInstructions(void) {
#ifdef HAVLO_CHECKED
  if (__atomic_load_n(&forceSoftware, __ATOMIC_RELAXED)) return 0;
#endif
  int choice = __atomic_load_n(&aesChoice, __ATOMIC_RELAXED);
  if (choice == 0) {
    choice = Aes256ProcessorHasInstructions() ? 1 : 2;
    __atomic_store_n(&aesChoice, choice, __ATOMIC_RELAXED);
  }
  return choice == 1;
}

}  // namespace

// See aes256.h.
int Aes256UsesProcessorInstructions(void) { return UseInstructions(); }

// See aes256.h.
void Aes256ExpandKey(const unsigned char *key, unsigned char *schedule) {
#if defined(__i386__) || defined(__x86_64__)
  if (UseInstructions()) {
    Aes256ExpandKeyInstructions(key, schedule);
    return;
  }
#endif
  Aes256ExpandKeySoftware(key, schedule);
}

// See aes256.h.
void Aes256CtrBlocks(const unsigned char *schedule, unsigned char *counter, unsigned char *out,
                     size_t blocks) {
#if defined(__i386__) || defined(__x86_64__)
  if (UseInstructions()) {
    Aes256CtrBlocksInstructions(schedule, counter, out, blocks);
  } else
#endif
  {
    Aes256CtrBlocksSoftware(schedule, counter, out, blocks);
  }
#ifdef HAVLO_CHECKED
  if (__atomic_load_n(&injectFault, __ATOMIC_RELAXED)) {
    for (size_t b = 0; b < blocks; b++) out[AES256_BLOCK_BYTES * b] ^= 0x80;
  }
#endif
}

#ifdef HAVLO_CHECKED
// See aes256.h.
void Aes256ForceSoftware(int on) { __atomic_store_n(&forceSoftware, on, __ATOMIC_RELAXED); }

// See aes256.h.
void Aes256InjectFault(int on) { __atomic_store_n(&injectFault, on, __ATOMIC_RELAXED); }
#endif
