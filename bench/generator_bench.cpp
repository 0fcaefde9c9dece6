// The cost of the generator's two hot operations under the real Win32
// lock: one AddSample of an 8-byte sample that produces nothing, and one
// output block (the two samples whose credit produces it); and the length
// of one gatherer pass; opening the counter source and one collection. A Windows program; scripts/bench runs it under
// Wine, where every lock operation is a round trip to the wine server.
#include <windows.h>
#include <stdio.h>

#include "generator/generator.h"
#include "generator/counter_source.h"
#include "generator/gatherer.h"

namespace {

double Seconds(LARGE_INTEGER start, LARGE_INTEGER end, LARGE_INTEGER frequency) {
  return (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

}  // namespace

int main() {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);

  // Opening the counter source: every object, instance and counter.
  PDH_HQUERY query = nullptr;
  QueryPerformanceCounter(&start);
  CounterSourceOpen(&query);
  QueryPerformanceCounter(&end);
  double open = Seconds(start, end, frequency);

  if (GeneratorInit() != 1) return 1;
  GathererRegister();
  FirstSeed();
  unsigned char sample[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  const int samples = 20000;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < samples; i++) {
    sample[0] = (unsigned char)i;
    AddSample(0, sample, sizeof sample, 0);
  }
  QueryPerformanceCounter(&end);
  double perSample = Seconds(start, end, frequency) / samples;

  // The reservoir fills within the first 31 blocks; afterwards every block
  // goes to the pool, which also includes the rekeys.
  const int blocks = 10000;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < blocks; i++) {
    sample[0] = (unsigned char)i;
    AddSample(0, sample, sizeof sample, 70);
    AddSample(1, sample, sizeof sample, 70);
  }
  QueryPerformanceCounter(&end);
  double perBlock = Seconds(start, end, frequency) / blocks;

  // One gatherer pass without a collection: the timing sample (10000
  // yields between two clock readings) and its clock sample.
  const int passes = 50;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < passes; i++) GathererTimingPass(nullptr);
  QueryPerformanceCounter(&end);
  double perPass = Seconds(start, end, frequency) / passes;

  // One collection: every counter value and the clock, each through
  // AddSample.
  const int collections = 5;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < collections; i++) GathererCounterPass(query);
  QueryPerformanceCounter(&end);
  double perCollection = Seconds(start, end, frequency) / collections;
  int counters = CounterSourceCount();
  CounterSourceClose(&query);

  printf("opening the counter source:     %8.2f ms for %d counters\n", open * 1e3, counters);
  printf("one counter collection:         %8.2f ms\n", perCollection * 1e3);
  printf("AddSample of 8 bytes, no block: %8.2f us\n", perSample * 1e6);
  printf("one output block (2 samples):   %8.2f us\n", perBlock * 1e6);
  printf("one pass (timing sample):       %8.2f ms\n", perPass * 1e3);
  return 0;
}
