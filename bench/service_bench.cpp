// The service as a client sees it, under Wine, one measurement per
// command so that scripts/bench can put the service's CPU use (read from
// the Linux side) between them. Needs the service "havlo" registered
// (scripts/run).
//
//   service_bench start [STARTS]
//     The time from asking the service manager for a start to the first
//     random byte, over STARTS (5) stops and starts.
//   service_bench rate [SECONDS]
//     The service's output rate while a client drains it without pause,
//     over at least SECONDS (60), beside the design limit: a block needs
//     more than 64 units from each of entries 0 and 1 (the counters earn
//     nothing), and entry 0, the poorer, earns at most 20 a pass (ten steps
//     of a thousand yields at 2 each; entry 1's 128 runs at 1 each could
//     give more): one 8-byte block per 3.25 gatherer passes at best, with
//     the pass length measured here, in this process, by passes that run
//     beside the drain. Beside it the limit
//     for clients: every tenth block goes to the pool, so nine in ten reach
//     the reservoir. The gatherer does not pause while a read waits, so
//     only the moments between two requests can cost a pause.
//   service_bench steady [COUNT]
//     A client that asks for 32 bytes every 2 s, COUNT (30) times, as an
//     application that reseeds its own generator would: the share of its
//     requests answered within 100 ms, the median and the slowest.
//   service_bench trips [COUNT]
//     COUNT (7) round trips of a 32-byte request in a row, served from
//     what the reservoir holds: after it has filled, 7 of them take 224 of
//     its 247 bytes. Prints every time, one per line, for the script to
//     gather over several fills.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "client/havlo.h"
#include "crypto/umac.h"
#include "generator/generator.h"
#include "generator/counter_source.h"
#include "generator/credit.h"
#include "generator/gatherer.h"
#include "generator/sources.h"
#include "generator/timing_source.h"
#include "tools/service_control.h"
#include "bench/bench_service.h"

namespace {

const DWORD kTimeoutMs = BENCH_REQUEST_TIMEOUT_MS;
// At most TIMING_STEPS steps of CREDIT_THOUSAND_YIELDS a pass for entry
// 0, which a block needs more than GENERATOR_BLOCK_ENTROPY of.
const double kPassesPerBlock =
    (double)(GENERATOR_BLOCK_ENTROPY + 1) / (TIMING_STEPS * CREDIT_THOUSAND_YIELDS);
const unsigned kBlockBytes = UMAC_TAG_BYTES;
// Every tenth block goes to the reseed pool instead of the reservoir.
const int kPoolCycle = GENERATOR_POOL_CYCLE;
// The steady client: a request every so often, and what counts as
// answered at once.
const double kEveryMs = 2000.0;
const double kPromptMs = 100.0;
// One collection every tenth pass, as the gatherer does.
const int kCollectionEvery = COUNTER_COLLECTION_EVERY;

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  size_t index = (size_t)(q * (double)(values.size() - 1) + 0.5);
  return values[index];
}

int Fail(const char *what) {
  fprintf(stderr, "service_bench: %s\n", what);
  return 1;
}

int StartToFirstByte(int starts) {
  unsigned char byte;
  std::vector<double> times;
  for (int i = 0; i < starts; i++) {
    if (!Stopped()) return Fail("the service does not stop");
    double start = NowMs();
    if (HavloServiceStart() != 0) return Fail("the service does not start");
    int result = HavloRandomBytes(&byte, 1, kTimeoutMs);
    double end = NowMs();
    if (result != HAVLO_OK) return Fail(HavloResultText(result));
    times.push_back(end - start);
  }
  printf("start to first byte: median %.0f ms, max %.0f ms over %d starts\n",
         Quantile(times, 0.5), Quantile(times, 1.0), starts);
  return 0;
}

// Gatherer passes run in this process beside the drain, into a generator
// of its own, as the service's gatherer runs them: the timing sample every
// pass and a collection of every counter every tenth. They share the
// machine's load of the same moments with the service, so that the limit
// is measured under the conditions of the rate.
struct PassMeter {
  PDH_HQUERY query;
  volatile LONG stop;
  long passes;
  double elapsedMs;
};

DWORD WINAPI RunPasses(LPVOID parameter) {
  PassMeter *meter = static_cast<PassMeter *>(parameter);
  double start = NowMs();
  long pass = 0;
  while (!InterlockedCompareExchange(&meter->stop, 0, 0)) {
    GathererTimingPass(nullptr);
    if (++pass % kCollectionEvery == 0) GathererCounterPass(meter->query);
  }
  meter->elapsedMs = NowMs() - start;
  meter->passes = pass;
  return 0;
}

int OutputRate(double seconds) {
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  if (query == nullptr) return Fail("no counter query: is the pdh layer installed?");
  if (GeneratorInit() != 1) return Fail("no generator for the pass measurement");
  GathererRegister();
  FirstSeed();

  // Take what the reservoir holds until a request has to wait for a new
  // block; the count starts at that block.
  double start;
  int drained = DrainReservoir(&start);
  if (drained != HAVLO_OK) return Fail(HavloResultText(drained));
  PassMeter meter = {query, 0, 0, 0.0};
  HANDLE passes = CreateThread(nullptr, 0, RunPasses, &meter, 0, nullptr);
  if (passes == nullptr) return Fail("no thread for the pass measurement");
  unsigned long long bytes = 0;
  double end = start;
  drained = DrainFor(start, seconds, &bytes, &end);
  InterlockedExchange(&meter.stop, 1);
  WaitForSingleObject(passes, INFINITE);
  CloseHandle(passes);
  CounterSourceClose(&query);
  if (drained != HAVLO_OK) return Fail(HavloResultText(drained));

  double passMs = meter.elapsedMs / (double)meter.passes;
  double rate = (double)bytes * 1000.0 / (end - start);
  double limit = kBlockBytes * 1000.0 / (kPassesPerBlock * passMs);
  double clientLimit = limit * (kPoolCycle - 1) / kPoolCycle;
  printf("gatherer pass (collection every tenth), beside the drain: %.2f ms over %ld passes\n",
         passMs, meter.passes);
  printf("output rate: %.2f bytes/s over %.0f s (%llu bytes)\n", rate, (end - start) / 1000.0,
         bytes);
  printf("  design limit, entry 0's steps at their full credit, one block per %.2f passes: "
         "%.2f bytes/s, ratio %.2f\n",
         kPassesPerBlock, limit, rate / limit);
  printf("  limit for clients, %d blocks in %d (the rest to the pool): %.2f bytes/s, ratio %.2f\n",
         kPoolCycle - 1, kPoolCycle, clientLimit, rate / clientLimit);
  return 0;
}

int SteadyClient(int count) {
  unsigned char bytes[32];
  std::vector<double> waits;
  double next = NowMs();
  for (int i = 0; i < count; i++) {
    double now = NowMs();
    if (next > now) Sleep((DWORD)(next - now));
    next += kEveryMs;
    double start = NowMs();
    int result = HavloRandomBytes(bytes, sizeof bytes, kTimeoutMs);
    if (result != HAVLO_OK) return Fail(HavloResultText(result));
    waits.push_back(NowMs() - start);
  }
  long prompt = (long)std::count_if(waits.begin(), waits.end(), [](double w) { return w <= kPromptMs; });
  printf("32 bytes every 2 s: %ld of %d within %.0f ms (%.0f%%), median %.1f ms, slowest %.1f ms\n",
         prompt, count, kPromptMs, 100.0 * (double)prompt / count, Quantile(waits, 0.5),
         Quantile(waits, 1.0));
  return 0;
}

int RoundTrips(int count) {
  unsigned char bytes[32];
  for (int i = 0; i < count; i++) {
    double start = NowMs();
    int result = HavloRandomBytes(bytes, sizeof bytes, kTimeoutMs);
    double end = NowMs();
    if (result != HAVLO_OK) return Fail(HavloResultText(result));
    printf("%.3f\n", end - start);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *command = argc > 1 ? argv[1] : "";
  int argument = argc > 2 ? atoi(argv[2]) : 0;
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (strcmp(command, "start") == 0) return StartToFirstByte(argument > 0 ? argument : 5);
  if (strcmp(command, "rate") == 0) return OutputRate(argument > 0 ? argument : 60);
  if (strcmp(command, "steady") == 0) return SteadyClient(argument > 0 ? argument : 30);
  if (strcmp(command, "trips") == 0) return RoundTrips(argument > 0 ? argument : 7);
  fprintf(stderr,
          "usage: service_bench start [STARTS] | rate [SECONDS] | steady [COUNT] | trips [COUNT]\n");
  return 2;
}
