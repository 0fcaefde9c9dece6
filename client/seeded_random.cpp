// HavloSeededRandomBytes: CTR_DRBG generators in the caller's process,
// seeded and reseeded with the service's bytes. See havlo.h.
//
// A small set of generators rather than one for each thread: a thread
// pool that comes and goes would otherwise cost the service 48 bytes a
// thread, and the service makes only a few bytes a second. A thread is
// given one generator for its life (round robin, kept in a thread slot),
// so that as many threads as there are generators never meet at a lock;
// a generator is seeded the first time a thread needs it, and until its
// bytes have come that thread is served by generator 0, which the first
// call seeds.
//
// Reseeds are made by one background thread of the process, started when
// a request is asked for and ended when none is left: it waits for the
// service with no lock held, then swaps the fresh seed in under the
// generator's lock. A caller never waits for it.
//
// Sections: the generators and the clock; the personalization; the
// background reseeds; the first use; the call; attach and detach.
#include "client/havlo.h"

#include <windows.h>
#include <assert.h>
#include <stdint.h>

#include "client/seeded_random.h"
#include "client/seeded_self_test.h"
#include "crypto/byteorder.h"
#include "crypto/ctr_drbg.h"
#include "crypto/wipe.h"

static_assert(HAVLO_SEED_BYTES == CTR_DRBG_SEED_BYTES, "the service's bytes are the seed");

namespace {

// ---- The generators and the clock

const unsigned kMaxGenerators = 8;
// Output and age at which a reseed is asked for: half the soft bounds, so
// that a service with bytes in its reservoir answers before them.
const uint64_t kAskBytes = HAVLO_RESEED_SOFT_BYTES / 2;
const uint64_t kAskMs = HAVLO_RESEED_SOFT_MS / 2;
// Counted from the ask, so that a generator in steady use fails at
// HAVLO_RESEED_HARD_MS after its last seeding; one that stood idle for
// longer is asked at its next call and is not failed for the idle time.
const uint64_t kOverdueAfterAskMs = HAVLO_RESEED_HARD_MS - kAskMs;
// After a reseed request failed (the service stopped, say), the next is
// asked no sooner than this, so that calls do not start one each.
const uint64_t kRetryMs = 1000;
// How long a background request waits for the service: as long as a
// reseed can be of use before the hard bound.
const unsigned long kBackgroundWaitMs = HAVLO_RESEED_HARD_MS;

// A background request's state.
enum { kNotAsked = 0, kAsked = 1, kBeingServed = 2 };

struct alignas(64) Generator {
  SRWLOCK lock;
  // Under lock: the state, and what the bounds are measured on.
  CtrDrbg drbg;
  uint64_t bytesSinceSeed;
  uint64_t seededAtMs;
  int reseedDue;         // a reseed has been asked for since the last seeding
  uint64_t dueSinceMs;   // when it was first asked
  uint64_t retryAtMs;    // no request before this
  // Set under lock, read without it to choose a generator.
  volatile LONG seeded;
  // kNotAsked, kAsked or kBeingServed; the background thread's only link.
  volatile LONG request;
};

Generator Generators[kMaxGenerators];
unsigned GeneratorCount = 1;
// Set once generator 0 is seeded; read without a lock on every call (x86
// and x64 keep a store after the stores before it, and the generator's
// lock orders the rest).
volatile LONG ProcessSeeded = 0;
// Instantiations of this process's generators, for the personalization.
volatile LONG Seedings = 0;

// The clock of every bound. GetTickCount64 reads no device and never
// wraps in a process's life.
uint64_t NowMs(void) { return GetTickCount64(); }

// ---- The personalization
//
// Separates every instantiation from every other, also two seeded with
// the same bytes: a label, the process id, the generator's index, a count
// of the process's instantiations, the system time and the
// high-resolution counter, 48 bytes.
const char kLabel[16] = "havlo seeded v1";

void Personalization(unsigned index, unsigned char out[CTR_DRBG_SEED_BYTES]) {
  static_assert(sizeof kLabel + 4 + 4 + 8 + 8 + 8 == CTR_DRBG_SEED_BYTES, "the layout fills it");
  for (size_t i = 0; i < sizeof kLabel; i++) out[i] = (unsigned char)kLabel[i];
  Store32Le(out + 16, GetCurrentProcessId());
  Store32Le(out + 20, index);
  Store64Le(out + 24, (uint64_t)(ULONG)InterlockedIncrement(&Seedings));
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  Store64Le(out + 32, ((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  Store64Le(out + 40, (uint64_t)counter.QuadPart);
}

// Under the generator's lock: seeds it with fresh bytes (an instantiation
// the first time, a reseed later) and starts its bounds again.
void GeneratorSeed(Generator *generator, unsigned index, const unsigned char *seed) {
  if (generator->seeded) {
    int reseeded = CtrDrbgReseed(&generator->drbg, seed, nullptr, 0);
    assert(reseeded);
    (void)reseeded;
  } else {
    unsigned char personalization[CTR_DRBG_SEED_BYTES];
    Personalization(index, personalization);
    int instantiated =
        CtrDrbgInstantiate(&generator->drbg, seed, personalization, sizeof personalization);
    assert(instantiated);
    (void)instantiated;
    Wipe(personalization, sizeof personalization);
    InterlockedExchange(&generator->seeded, 1);
  }
  generator->bytesSinceSeed = 0;
  generator->seededAtMs = NowMs();
  generator->reseedDue = 0;
}

// ---- The background reseeds

volatile LONG BackgroundRunning = 0;

// One request for the generator's fresh seed, answered or failed.
void BackgroundServe(unsigned index) {
  Generator *generator = &Generators[index];
  unsigned char seed[CTR_DRBG_SEED_BYTES];
  int result = HavloRandomBytes(seed, sizeof seed, kBackgroundWaitMs);
  AcquireSRWLockExclusive(&generator->lock);
  if (result == HAVLO_OK) {
    GeneratorSeed(generator, index, seed);
  } else {
    generator->retryAtMs = NowMs() + kRetryMs;
  }
  InterlockedExchange(&generator->request, kNotAsked);
  ReleaseSRWLockExclusive(&generator->lock);
  Wipe(seed, sizeof seed);
}

int AnyAsked(void) {
  for (unsigned i = 0; i < GeneratorCount; i++) {
    if (InterlockedCompareExchange(&Generators[i].request, kAsked, kAsked) == kAsked) return 1;
  }
  return 0;
}

// Takes the first request asked for: of a generator not yet seeded (its
// thread is meanwhile served by generator 0, whose reseeds would
// otherwise come first every time), else of any. Its index, or -1.
int BackgroundTake(void) {
  for (int unseededOnly = 1; unseededOnly >= 0; unseededOnly--) {
    for (unsigned i = 0; i < GeneratorCount; i++) {
      if (unseededOnly && Generators[i].seeded) continue;
      if (InterlockedCompareExchange(&Generators[i].request, kBeingServed, kAsked) == kAsked) {
        return (int)i;
      }
    }
  }
  return -1;
}

// Serves every request asked for, then ends. It holds a reference of its
// own to the DLL, so that the DLL is not unloaded under it.
DWORD WINAPI BackgroundThread(LPVOID module) {
  for (;;) {
    int index = BackgroundTake();
    if (index >= 0) {
      BackgroundServe((unsigned)index);
      continue;
    }
    InterlockedExchange(&BackgroundRunning, 0);
    // A request asked between the scan and the line above found this
    // thread still running and left it to it.
    if (!AnyAsked() || InterlockedCompareExchange(&BackgroundRunning, 1, 0) != 0) break;
  }
  FreeLibraryAndExitThread((HMODULE)module, 0);
  return 0;
}

// Under the generator's lock: asks for a request when none is on its way
// and the last failure is long enough ago, and starts the background
// thread when it does not run (also for a request asked before, whose
// start failed). Reads alone while the thread runs, so that calls do not
// contend for a line that every thread shares.
void BackgroundAsk(Generator *generator, uint64_t now) {
  if (generator->request == kBeingServed) return;
  if (generator->request == kNotAsked) {
    if (now < generator->retryAtMs) return;
    InterlockedExchange(&generator->request, kAsked);
  }
  if (BackgroundRunning != 0 || InterlockedCompareExchange(&BackgroundRunning, 1, 0) != 0) return;
  HMODULE module = nullptr;
  HANDLE thread = nullptr;
  DWORD code = GetLastError();
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&BackgroundThread,
                         &module)) {
    thread = CreateThread(nullptr, 0, BackgroundThread, module, 0, nullptr);
    if (thread == nullptr) FreeLibrary(module);
  }
  if (thread != nullptr) {
    CloseHandle(thread);
  } else {
    // Asked again after the retry time; other requests asked meanwhile
    // start the thread again at their next call.
    InterlockedExchange(&BackgroundRunning, 0);
    InterlockedExchange(&generator->request, kNotAsked);
    generator->retryAtMs = now + kRetryMs;
  }
  SetLastError(code);
}

// ---- The first use

HANDLE FirstUseLock = nullptr;
int SelfTestRun = 0;
int SelfTestPassed = 0;

// The self-test once, then generator 0 seeded with the service's bytes
// within the caller's time-out: HAVLO_OK or the call's result.
int FirstUse(unsigned long timeoutMs) {
  if (FirstUseLock == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return HAVLO_E_SYSTEM;
  }
  uint64_t started = NowMs();
  DWORD wait = WaitForSingleObject(FirstUseLock, timeoutMs == HAVLO_WAIT_FOREVER ? INFINITE : timeoutMs);
  if (wait == WAIT_TIMEOUT) return HAVLO_E_TIMEOUT;
  if (wait == WAIT_FAILED) return HAVLO_E_SYSTEM;
  int result = HAVLO_OK;
  if (!SelfTestRun) {
    SelfTestPassed = SeededSelfTest();
    SelfTestRun = 1;
  }
  if (!SelfTestPassed) {
    result = HAVLO_E_SELF_TEST;
  } else if (!ProcessSeeded) {
    unsigned long left = timeoutMs;
    if (timeoutMs != HAVLO_WAIT_FOREVER) {
      uint64_t spent = NowMs() - started;
      left = spent >= timeoutMs ? 0 : timeoutMs - (unsigned long)spent;
    }
    unsigned char seed[CTR_DRBG_SEED_BYTES];
    result = HavloRandomBytes(seed, sizeof seed, left);
    if (result == HAVLO_OK) {
      AcquireSRWLockExclusive(&Generators[0].lock);
      GeneratorSeed(&Generators[0], 0, seed);
      ReleaseSRWLockExclusive(&Generators[0].lock);
      InterlockedExchange(&ProcessSeeded, 1);
    }
    Wipe(seed, sizeof seed);
  }
  DWORD code = GetLastError();
  ReleaseMutex(FirstUseLock);
  SetLastError(code);
  return result;
}

// ---- The call

DWORD ThreadSlot = TLS_OUT_OF_INDEXES;
volatile LONG ThreadsSeen = 0;

// The generator the calling thread keeps to.
unsigned ThreadGenerator(void) {
  if (ThreadSlot == TLS_OUT_OF_INDEXES) return GetCurrentThreadId() % GeneratorCount;
  UINT_PTR kept = (UINT_PTR)TlsGetValue(ThreadSlot);
  if (kept != 0) return (unsigned)(kept - 1);
  unsigned index = (unsigned)((ULONG)InterlockedIncrement(&ThreadsSeen) - 1) % GeneratorCount;
  TlsSetValue(ThreadSlot, (LPVOID)(UINT_PTR)(index + 1));
  return index;
}

// Asks for a seed of the thread's own generator, which is not yet seeded.
void SeedingAsk(Generator *generator) {
  AcquireSRWLockExclusive(&generator->lock);
  if (!generator->seeded) BackgroundAsk(generator, NowMs());
  ReleaseSRWLockExclusive(&generator->lock);
}

// One generate request of at most CTR_DRBG_MAX_REQUEST_BYTES from a
// seeded generator, within its hard bounds; asks for a reseed once one is
// due. HAVLO_OK or HAVLO_E_RESEED_OVERDUE (out untouched).
int GeneratorRead(Generator *generator, unsigned char *out, unsigned long count) {
  AcquireSRWLockExclusive(&generator->lock);
  uint64_t now = NowMs();
  int result = HAVLO_E_RESEED_OVERDUE;
  int overdue = generator->bytesSinceSeed + count > HAVLO_RESEED_HARD_BYTES ||
                (generator->reseedDue && now - generator->dueSinceMs >= kOverdueAfterAskMs);
  if (!overdue && CtrDrbgGenerate(&generator->drbg, out, count, nullptr, 0)) {
    generator->bytesSinceSeed += count;
    result = HAVLO_OK;
  }
  if (!generator->reseedDue &&
      (generator->bytesSinceSeed >= kAskBytes || now - generator->seededAtMs >= kAskMs ||
       result != HAVLO_OK)) {
    generator->reseedDue = 1;
    generator->dueSinceMs = now;
  }
  if (generator->reseedDue) BackgroundAsk(generator, now);
  ReleaseSRWLockExclusive(&generator->lock);
  return result;
}

}  // namespace

/* see havlo.h */
extern "C" HAVLO_API int HAVLO_CALL HavloSeededRandomBytes(void *buffer, unsigned long count,
                                                           unsigned long timeoutMs) {
  if (count == 0) return HAVLO_OK;
  if (buffer == nullptr || count > HAVLO_MAX_BYTES) return HAVLO_E_ARGUMENT;
  if (!ProcessSeeded) {
    int result = FirstUse(timeoutMs);
    if (result != HAVLO_OK) return result;
  }
  Generator *own = &Generators[ThreadGenerator()];
  unsigned char *out = (unsigned char *)buffer;
  unsigned long done = 0;
  while (done < count) {
    unsigned long piece = count - done;
    if (piece > CTR_DRBG_MAX_REQUEST_BYTES) piece = CTR_DRBG_MAX_REQUEST_BYTES;
    Generator *generator = own;
    if (!own->seeded) {
      SeedingAsk(own);
      generator = &Generators[0];
    }
    int result = GeneratorRead(generator, out + done, piece);
    if (result != HAVLO_OK) {
      // What came before the failure is of no use to a caller told to
      // trust nothing: it is not left in the buffer.
      Wipe(out, done);
      return result;
    }
    done += piece;
  }
  return HAVLO_OK;
}

// ---- Attach and detach

void SeededRandomAttach(void) {
  for (unsigned i = 0; i < kMaxGenerators; i++) InitializeSRWLock(&Generators[i].lock);
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  GeneratorCount = system.dwNumberOfProcessors < kMaxGenerators ? system.dwNumberOfProcessors
                                                                : kMaxGenerators;
  if (GeneratorCount == 0) GeneratorCount = 1;
  ThreadSlot = TlsAlloc();
  FirstUseLock = CreateMutexA(nullptr, FALSE, nullptr);
}

void SeededRandomDetach(void) {
  for (unsigned i = 0; i < kMaxGenerators; i++) {
    CtrDrbgWipe(&Generators[i].drbg);
    Generators[i].seeded = 0;
  }
  ProcessSeeded = 0;
  if (ThreadSlot != TLS_OUT_OF_INDEXES) TlsFree(ThreadSlot);
  ThreadSlot = TLS_OUT_OF_INDEXES;
  if (FirstUseLock != nullptr) CloseHandle(FirstUseLock);
  FirstUseLock = nullptr;
}
