// The cost of the performance-data layer under Wine: opening the counter
// source the way the service does (every object listed, every counter
// added) and one collection of all counters, then how many raw values
// changed over one more collection a second later. Run by scripts/bench,
// which installs the layer into the prefix first; the program says which
// pdh.dll it got.
#include <windows.h>
#include <pdh.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "tests/pdh/service_enumeration.h"
#include "wine/pdh/havlo_pdh.h"

namespace {

double Milliseconds(LARGE_INTEGER start, LARGE_INTEGER end, LARGE_INTEGER frequency) {
  return 1000.0 * (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

std::vector<LONGLONG> ReadAll(const ServiceEnumeration& source) {
  std::vector<LONGLONG> values;
  for (const EnumeratedCounter& counter : source.counters) {
    PDH_RAW_COUNTER raw = {};
    PdhGetRawCounterValue(counter.hCounter, nullptr, &raw);
    values.push_back(raw.FirstValue);
  }
  return values;
}

}  // namespace

int main() {
  HMODULE hPdh = GetModuleHandleA("pdh.dll");
  char path[MAX_PATH] = "";
  if (hPdh) GetModuleFileNameA(hPdh, path, sizeof path);
  bool ours = hPdh && GetProcAddress(hPdh, HAVLO_PDH_LAYER_EXPORT);
  printf("pdh.dll loaded from %s (%s)\n", path, ours ? "havlo's layer" : "NOT havlo's layer");
  if (!ours) return 1;

  LARGE_INTEGER frequency, start, opened, collected;
  QueryPerformanceFrequency(&frequency);
  ServiceEnumeration source;
  QueryPerformanceCounter(&start);
  ServiceEnumerationOpen(&source);
  QueryPerformanceCounter(&opened);
  PDH_STATUS status = PdhCollectQueryData(source.hQuery);
  QueryPerformanceCounter(&collected);
  printf("counters added: %u (%d failed adds), objects %u, skipped %u\n",
         (unsigned)source.counters.size(), source.failedAdds, (unsigned)source.objects.size(),
         (unsigned)source.skipped.size());
  printf("open (enumerate and add): %.1f ms\n", Milliseconds(start, opened, frequency));
  printf("one collection: %.1f ms (status 0x%lx)\n", Milliseconds(opened, collected, frequency),
         (unsigned long)status);

  const int rounds = 10;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < rounds; i++) PdhCollectQueryData(source.hQuery);
  QueryPerformanceCounter(&collected);
  printf("collection, mean of %d: %.1f ms\n", rounds,
         Milliseconds(start, collected, frequency) / rounds);

  std::vector<LONGLONG> before = ReadAll(source);
  Sleep(1000);
  PdhCollectQueryData(source.hQuery);
  std::vector<LONGLONG> after = ReadAll(source);
  std::map<std::string, std::map<std::string, int[2]>> changed;  // object, counter: changed, all
  for (size_t i = 0; i < before.size(); i++) {
    int* cell = changed[source.counters[i].object][source.counters[i].counter];
    cell[0] += before[i] != after[i];
    cell[1]++;
  }
  int total = 0;
  for (auto& object : changed) {
    for (auto& counter : object.second) {
      printf("  %-10s %-24s changed %3d of %3d\n", object.first.c_str(), counter.first.c_str(),
             counter.second[0], counter.second[1]);
      total += counter.second[0];
    }
  }
  printf("values changed over 1 s: %d of %u\n", total, (unsigned)before.size());
  ServiceEnumerationClose(&source);
  return 0;
}
