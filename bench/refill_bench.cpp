// The gatherer's pause rule as a client of the reservoir feels it: the
// real gatherer thread, generator and sources (the prefix's pdh.dll) in
// this process, and ReservoirReadWithin called directly, so that the figures
// leave the mailslot's round trip out: the service's rule (passes without
// pause until the reservoir is full).
//
//   refill_bench [REQUESTS]
//     The drain rate (a client reading 8-byte blocks without pause), the
//     refill from empty (time, CPU of this process and of the wineserver
//     whose pid HAVLO_BENCH_WINESERVER_PID names, read from its /proc
//     entry), the CPU with a full reservoir, and the latency of 32-byte
//     requests at a steady 1/4, 1/2 and 3/4 of the drain rate, each load
//     starting from an emptied reservoir, REQUESTS (24) requests a load.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "generator/gatherer.h"
#include "generator/reservoir.h"

namespace {

const double kDrainSeconds = 30.0;
// A refill not done in this time is reported as not done, with its rate.
const double kRefillBoundSeconds = 90.0;
const double kIdleSeconds = 20.0;
const int32_t kRequestBytes = 32;
const int32_t kBlockBytes = 8;
const int32_t kReservoirBytes = RESERVOIR_STORAGE_BYTES - 1;

double NowSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[(size_t)(q * (double)(values.size() - 1) + 0.5)];
}

// CPU seconds of this process.
double ProcessCpu() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  ULARGE_INTEGER k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
  ULARGE_INTEGER u = {{user.dwLowDateTime, user.dwHighDateTime}};
  return (double)(k.QuadPart + u.QuadPart) / 1e7;
}

// CPU seconds of the wineserver, from Linux's /proc (the wineserver does
// the work of every Sleep(0) under Wine); -1 when it cannot be read.
double ServerCpu() {
  const char *pid = getenv("HAVLO_BENCH_WINESERVER_PID");
  if (pid == nullptr) return -1.0;
  char path[64];
  snprintf(path, sizeof path, "Z:\\proc\\%s\\stat", pid);
  FILE *file = fopen(path, "r");
  if (file == nullptr) return -1.0;
  char text[1024];
  size_t got = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[got] = '\0';
  // Fields 14 and 15 (user, system, in clock ticks of 1/100 s), after the
  // command name in parentheses.
  const char *p = strrchr(text, ')');
  if (p == nullptr) return -1.0;
  unsigned long long user = 0, system = 0;
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) {
    return -1.0;
  }
  return (double)(user + system) / 100.0;
}

struct Cpu {
  double process, server;
};
Cpu CpuNow() { return {ProcessCpu(), ServerCpu()}; }
// The CPU between two readings, divided by per, with its unit.
void PrintCpu(Cpu from, Cpu to, double per, const char *unit) {
  printf(" %.2f %s of this process", (to.process - from.process) / per, unit);
  if (from.server >= 0 && to.server >= 0) {
    printf(", %.2f with the wineserver", (to.process - from.process + to.server - from.server) / per);
  }
}

void Read(int32_t count) {
  std::vector<unsigned char> bytes((size_t)count);
  ReservoirReadWithin(bytes.data(), count, INFINITE);
}

// Takes what the reservoir holds and then one block more, so that it is
// empty with the gatherer's passes running.
void Empty() { Read(kReservoirBytes + kBlockBytes); }

double DrainRate() {
  Empty();
  double start = NowSeconds();
  long long bytes = 0;
  while (NowSeconds() - start < kDrainSeconds) {
    Read(kBlockBytes);
    bytes += kBlockBytes;
  }
  return (double)bytes / (NowSeconds() - start);
}

// Waits until the reservoir is full, up to the bound; the seconds taken,
// or -1.
double AwaitFull(double bound) {
  double start = NowSeconds();
  while (!ReservoirFullNow()) {
    if (NowSeconds() - start > bound) return -1.0;
    Sleep(10);
  }
  return NowSeconds() - start;
}

void Latencies(double rate, double fraction, int requests) {
  double interval = kRequestBytes / (fraction * rate);
  Empty();
  std::vector<double> ms;
  double next = NowSeconds();
  for (int i = 0; i < requests; i++) {
    double now = NowSeconds();
    if (next > now) Sleep((DWORD)((next - now) * 1000));
    double start = NowSeconds();
    Read(kRequestBytes);
    ms.push_back((NowSeconds() - start) * 1000);
    next += interval;
  }
  int within = 0;
  for (double m : ms) within += m <= 100.0;
  printf("  32 bytes every %5.2f s (%.2f of the drain rate): median %7.1f ms, 90th %7.1f ms, "
         "99th %7.1f ms; within 100 ms %d of %d\n",
         interval, fraction, Quantile(ms, 0.5), Quantile(ms, 0.9), Quantile(ms, 0.99), within,
         requests);
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  int requests = argc > 1 ? atoi(argv[1]) : 24;
  if (requests < 1) requests = 24;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE gatherer = CreateThread(nullptr, 0, GathererThread, stop, 0, nullptr);
  if (stop == nullptr || gatherer == nullptr) return 1;
  Read(1);  // the counters opened and the generator seeded

  double rate = DrainRate();
  printf("  drain rate: %.2f bytes/s over %.0f s\n", rate, kDrainSeconds);

  Empty();
  Cpu before = CpuNow();
  double refill = AwaitFull(kRefillBoundSeconds);
  Cpu after = CpuNow();
  if (refill >= 0) {
    printf("  refill from empty: %.1f s,", refill);
    PrintCpu(before, after, 1.0, "core-s");
    printf("\n");
  } else {
    printf("  refill from empty: not full after %.0f s,", kRefillBoundSeconds);
    PrintCpu(before, after, 1.0, "core-s");
    printf(" in that time\n");
  }

  before = CpuNow();
  double start = NowSeconds();
  Sleep((DWORD)(kIdleSeconds * 1000));
  after = CpuNow();
  double idle = NowSeconds() - start;
  printf("  idle, %s, %.0f s:", refill >= 0 ? "the reservoir full" : "the reservoir not full", idle);
  PrintCpu(before, after, idle / 100.0, "% of a core");
  printf("\n");

  const double fractions[] = {0.25, 0.5, 0.75};
  for (double fraction : fractions) Latencies(rate, fraction, requests);

  SetEvent(stop);
  WaitForSingleObject(gatherer, 30000);
  return 0;
}
