// HavloSeededRandomBytes beside BCryptGenRandom (the system's preferred
// generator), interleaved in one process under Wine, with the service
// running: the first call against the service's round trip for a seed,
// the throughput of 4 KiB calls, the latency of 32-byte calls, and eight
// threads at once against one. Prints each figure with its target.
//
//   seeded_bench [ROUNDS [SEED_SECONDS]]
//
// Each figure is the median of ROUNDS (default 15) interleaved rounds.
// The first call is timed against a service whose reservoir has had time
// to fill (scripts/bench waits for it), beside the service's round trip
// for a seed right after it. The eight threads' generators are seeded
// from the service in the background once each thread has made its first
// call, and until then their threads share the first generator; the bench
// gives the seeds SEED_SECONDS (default 150: seven seeds of 48 bytes at a
// few bytes a second from an emptied reservoir under Wine), and takes the
// threads' ratio over the second half of the rounds.
#include <windows.h>
#include <bcrypt.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "bench/bench_service.h"
#include "client/havlo.h"

namespace {

const unsigned long kLargeCall = 4096;
const unsigned long kLargeBytes = 1 << 20;
const unsigned long kSmallCall = 32;
const int kSmallCalls = 20000;
const int kThreads = 8;
const unsigned long kThreadBytes = 16 << 20;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int SystemBytes(unsigned char *buffer, unsigned long count) {
  return BCryptGenRandom(nullptr, buffer, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0
             ? HAVLO_OK
             : HAVLO_E_SYSTEM;
}

int SeededBytes(unsigned char *buffer, unsigned long count) {
  return HavloSeededRandomBytes(buffer, count, BENCH_REQUEST_TIMEOUT_MS);
}

typedef int (*Source)(unsigned char *, unsigned long);

// Milliseconds for total bytes in calls of call bytes (at most
// kLargeCall), into a buffer of the calling thread's own; negative on
// failure.
double Timed(Source source, unsigned long call, unsigned long long total) {
  unsigned char buffer[kLargeCall];
  double start = NowMs();
  for (unsigned long long done = 0; done < total; done += call) {
    int result = source(buffer, call);
    if (result != HAVLO_OK) {
      fprintf(stderr, "seeded_bench: %s\n", HavloResultText(result));
      return -1;
    }
  }
  return NowMs() - start;
}

// ---- Threads

struct Worker {
  HANDLE go;
  HANDLE done;
  volatile LONG failed;
};
Worker Workers[kThreads];
volatile LONG Quit = 0;

DWORD WINAPI WorkerThread(LPVOID parameter) {
  Worker *worker = (Worker *)parameter;
  for (;;) {
    WaitForSingleObject(worker->go, INFINITE);
    if (Quit) return 0;
    if (Timed(SeededBytes, kLargeCall, kThreadBytes) < 0) InterlockedExchange(&worker->failed, 1);
    SetEvent(worker->done);
  }
}

// MB/s of the first count workers at once.
double ThreadsRound(int count) {
  HANDLE done[kThreads];
  double start = NowMs();
  for (int i = 0; i < count; i++) {
    done[i] = Workers[i].done;
    SetEvent(Workers[i].go);
  }
  WaitForMultipleObjects((DWORD)count, done, TRUE, INFINITE);
  double ms = NowMs() - start;
  return (double)count * kThreadBytes / 1e3 / ms;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 15;
  if (rounds < 2) rounds = 2;
  int seedSeconds = argc > 2 ? atoi(argv[2]) : 150;
  unsigned char bytes[HAVLO_SEED_BYTES];

  // The process's first service call asks the service manager too: made
  // before the calls that are timed. Then the first seeded call, and the
  // service's round trip for as many bytes right after it.
  if (HavloRandomBytes(bytes, 8, BENCH_REQUEST_TIMEOUT_MS) != HAVLO_OK) {
    fprintf(stderr, "seeded_bench: the service does not answer; start it with scripts/run\n");
    return 1;
  }
  double start = NowMs();
  int first = HavloSeededRandomBytes(bytes, kSmallCall, BENCH_REQUEST_TIMEOUT_MS);
  double firstMs = NowMs() - start;
  start = NowMs();
  int trip = HavloRandomBytes(bytes, HAVLO_SEED_BYTES, BENCH_REQUEST_TIMEOUT_MS);
  double tripMs = NowMs() - start;
  if (trip != HAVLO_OK || first != HAVLO_OK) {
    fprintf(stderr, "seeded_bench: %s\n", HavloResultText(first != HAVLO_OK ? first : trip));
    return 1;
  }
  printf("first call: %.3f ms; the service's %d-byte round trip right after it: %.3f ms "
         "(the difference, self-test and instantiation with the variation of the service's "
         "answer: %.3f ms)\n",
         firstMs, HAVLO_SEED_BYTES, tripMs, firstMs - tripMs);

  std::vector<double> seededLarge, systemLarge, seededSmall, systemSmall;
  for (int r = 0; r < rounds; r++) {
    double a = Timed(SeededBytes, kLargeCall, kLargeBytes);
    double b = Timed(SystemBytes, kLargeCall, kLargeBytes);
    double c = Timed(SeededBytes, kSmallCall, (unsigned long long)kSmallCalls * kSmallCall);
    double d = Timed(SystemBytes, kSmallCall, (unsigned long long)kSmallCalls * kSmallCall);
    if (a < 0 || b < 0 || c < 0 || d < 0) return 1;
    seededLarge.push_back(kLargeBytes / 1e3 / a);
    systemLarge.push_back(kLargeBytes / 1e3 / b);
    seededSmall.push_back(c * 1e3 / kSmallCalls);
    systemSmall.push_back(d * 1e3 / kSmallCalls);
  }
  double seededRate = Median(seededLarge), systemRate = Median(systemLarge);
  double seededUs = Median(seededSmall), systemUs = Median(systemSmall);
  printf("1 MiB in 4 KiB calls: seeded %.0f MB/s, BCryptGenRandom %.0f MB/s: %.2fx "
         "(target 1.0x or more): %s\n",
         seededRate, systemRate, seededRate / systemRate,
         seededRate >= systemRate ? "met" : "MISSED");
  printf("32-byte calls: seeded %.3f us, BCryptGenRandom %.3f us a call: %.2fx its latency "
         "(target 2x or less): %s\n",
         seededUs, systemUs, seededUs / systemUs, seededUs <= 2 * systemUs ? "met" : "MISSED");

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; i++) {
    Workers[i].go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Workers[i].done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    threads[i] = CreateThread(nullptr, 0, WorkerThread, &Workers[i], 0, nullptr);
  }
  // Each thread's first call asks for its generator's seed.
  ThreadsRound(kThreads);
  printf("eight threads' generators: %d s for their seeds from the service\n", seedSeconds);
  fflush(stdout);
  Sleep((DWORD)seedSeconds * 1000);
  std::vector<double> one, eight;
  for (int r = 0; r < rounds; r++) {
    double a = ThreadsRound(1);
    double b = ThreadsRound(kThreads);
    printf("  round %2d: 1 thread %.0f MB/s, %d threads %.0f MB/s\n", r + 1, a, kThreads, b);
    if (2 * r >= rounds) {
      one.push_back(a);
      eight.push_back(b);
    }
  }
  Quit = 1;
  int failed = 0;
  for (int i = 0; i < kThreads; i++) {
    SetEvent(Workers[i].go);
    WaitForSingleObject(threads[i], INFINITE);
    CloseHandle(threads[i]);
    failed |= Workers[i].failed;
  }
  if (failed) {
    fprintf(stderr, "seeded_bench: a thread's call failed; its rounds' figures are void\n");
    return 1;
  }
  double oneRate = Median(one), eightRate = Median(eight);
  printf("%d threads at once: %.0f MB/s, one thread %.0f MB/s: %.2fx (target 4x or more, "
         "%lu processors): %s\n",
         kThreads, eightRate, oneRate, eightRate / oneRate, (unsigned long)system.dwNumberOfProcessors,
         eightRate >= 4 * oneRate ? "met" : "MISSED");
  return 0;
}
