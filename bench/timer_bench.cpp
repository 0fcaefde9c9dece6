// The private timers under this platform, and what the jitter source's
// workload and the scheduler's yields give on them: the high-resolution
// counter (QueryPerformanceCounter) beside the processor's time-stamp
// counter (rdtsc), their resolution and cost per read; the workload's
// run timed by each, and the yields (a whole timing sample of 10000, and
// each thousand of them), with the min-entropy estimates of NIST SP
// 800-90B on 8-bit symbols of the raw durations and of their differences
// (each value's eight bytes XORed into one, as the assessment takes
// them), and the credit a sample that half the lowest estimate allows.
// A Windows program; scripts/bench runs it under Wine.
//
//   timer_bench [RUNS [PASSES]]   (20000 workload runs, 1000 passes)
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "generator/clock.h"
#include "generator/jitter_source.h"
#include "tools/min_entropy.h"

namespace {

const int kReads = 1000000;
const int kYields = 10000;
const int kYieldsPerPart = 1000;

double CycleHz = 0;
double CounterHz = 0;

unsigned char Fold(uint64_t value) {
  unsigned char symbol = 0;
  for (int i = 0; i < 8; i++) symbol ^= (unsigned char)(value >> (8 * i));
  return symbol;
}

// One line: the durations' spread in counts and nanoseconds, the six
// estimates on raw and difference symbols, their lowest and the credit
// it allows.
void Report(const char *what, const std::vector<uint64_t> &durations, double hz) {
  std::vector<unsigned char> raw, differences;
  for (size_t i = 0; i < durations.size(); i++) {
    raw.push_back(Fold(durations[i]));
    if (i > 0) differences.push_back(Fold(durations[i] - durations[i - 1]));
  }
  MinEntropyEstimates r, d;
  MinEntropyEstimate(raw.data(), raw.size(), &r);
  MinEntropyEstimate(differences.data(), differences.size(), &d);
  std::vector<uint64_t> sorted = durations;
  std::sort(sorted.begin(), sorted.end());
  uint64_t median = sorted[sorted.size() / 2];
  double lowest = std::min(r.lowest, d.lowest);
  printf("%-26s %6zu  median %8llu (%9.0f ns)  1%% %8llu  99%% %8llu\n", what, durations.size(),
         (unsigned long long)median, (double)median * 1e9 / hz,
         (unsigned long long)sorted[sorted.size() / 100],
         (unsigned long long)sorted[sorted.size() * 99 / 100]);
  printf("    raw   MCV %.2f collision %.2f Markov %.2f compression %.2f t-Tuple %.2f LRS %.2f\n", r.mcv,
         r.collision, r.markov, r.compression, r.tTuple, r.lrs);
  printf("    diff  MCV %.2f collision %.2f Markov %.2f compression %.2f t-Tuple %.2f LRS %.2f\n", d.mcv,
         d.collision, d.markov, d.compression, d.tTuple, d.lrs);
  printf("    lowest %.2f bits a sample: a credit of at most %.2f\n", lowest, lowest / 2);
}

// Back-to-back readings: nanoseconds a read, the share of readings equal
// to the one before, and the smallest step seen.
void Timer(const char *what, uint64_t (*read)(void), double hz) {
  std::vector<uint64_t> readings(kReads);
  for (int i = 0; i < kReads; i++) readings[(size_t)i] = read();
  long same = 0;
  uint64_t step = UINT64_MAX;
  for (int i = 1; i < kReads; i++) {
    uint64_t d = readings[(size_t)i] - readings[(size_t)i - 1];
    if (d == 0) same++;
    if (d != 0 && d < step) step = d;
  }
  double ns = (double)(readings.back() - readings.front()) * 1e9 / hz / (kReads - 1);
  printf("%-26s %.0f Hz: %.1f ns a read, %.1f%% of reads equal the one before, smallest step %llu"
         " (%.1f ns)\n",
         what, hz, ns, 100.0 * same / (kReads - 1), (unsigned long long)step, (double)step * 1e9 / hz);
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  int runs = argc > 1 ? atoi(argv[1]) : 20000;
  int passes = argc > 2 ? atoi(argv[2]) : 1000;
  if (runs < 1000 || passes < 100) {
    fprintf(stderr, "timer_bench: RUNS at least 1000, PASSES at least 100\n");
    return 1;
  }
  DWORD started = GetTickCount();
  CounterHz = (double)HighResolutionFrequency();
  uint64_t counter0 = HighResolutionCount(), cycles0 = CycleCount();
  Sleep(500);
  uint64_t counter1 = HighResolutionCount(), cycles1 = CycleCount();
  CycleHz = (double)(cycles1 - cycles0) * CounterHz / (double)(counter1 - counter0);
  printf("time-stamp counter invariant (cpuid 0x80000007 EDX bit 8): %s\n",
         CycleCountInvariant() ? "yes" : "no");
  Timer("QueryPerformanceCounter", HighResolutionCount, CounterHz);
  Timer("rdtsc", CycleCount, CycleHz);

  printf("\nthe jitter workload (%u accesses over %u KiB), %d runs on each timer\n", JITTER_ACCESSES,
         JITTER_MEMORY_BYTES >> 10, runs);
  std::vector<uint64_t> onCycles((size_t)runs), onCounter((size_t)runs);
  DWORD workStarted = GetTickCount();
  for (int i = 0; i < runs; i++) {
    uint64_t before = CycleCount();
    JitterWorkload();
    onCycles[(size_t)i] = CycleCount() - before;
  }
  DWORD workTook = GetTickCount() - workStarted;
  for (int i = 0; i < runs; i++) {
    uint64_t before = HighResolutionCount();
    JitterWorkload();
    onCounter[(size_t)i] = HighResolutionCount() - before;
  }
  printf("%d runs in %lu ms of wall time\n", runs, (unsigned long)workTook);
  Report("workload on rdtsc", onCycles, CycleHz);
  Report("workload on QPC", onCounter, CounterHz);

  printf("\nthe yields, %d passes of %d, each %d timed on both\n", passes, kYields, kYieldsPerPart);
  std::vector<uint64_t> whole, partsCycles, partsCounter;
  DWORD yieldsStarted = GetTickCount();
  for (int p = 0; p < passes; p++) {
    uint64_t start = HighResolutionCount(), counter = start, cycles = CycleCount();
    for (int i = 1; i <= kYields; i++) {
      ProcessorYield();
      if (i % kYieldsPerPart != 0) continue;
      uint64_t nowCounter = HighResolutionCount(), nowCycles = CycleCount();
      partsCounter.push_back(nowCounter - counter);
      partsCycles.push_back(nowCycles - cycles);
      counter = nowCounter;
      cycles = nowCycles;
    }
    whole.push_back(counter - start);
  }
  printf("%d passes in %lu ms\n", passes, (unsigned long)(GetTickCount() - yieldsStarted));
  Report("10000 yields on QPC", whole, CounterHz);
  Report("1000 yields on QPC", partsCounter, CounterHz);
  Report("1000 yields on rdtsc", partsCycles, CycleHz);
  printf("\ntimer_bench took %lu ms\n", (unsigned long)(GetTickCount() - started));
  return 0;
}
