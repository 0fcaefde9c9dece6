// The service as a client sees it, under Wine: the time from asking the
// service manager for a start to the first random byte; the round trip of
// 32-byte requests through havlo.dll back to back, where the generator's
// production sets the pace; and the round trip from a full reservoir: 7
// requests of 32 bytes take 224 of its 247 bytes, after a wait of
// FILL_SECONDS. While the reservoir holds output the gatherer makes one
// pass a second, about one 8-byte block in 35 s under Wine, so it is full
// only some 18 minutes after it was last emptied. Needs the service
// "havlo" registered (scripts/run).
//   service_bench [FILL_SECONDS [ROUNDS]]
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "client/havlo.h"
#include "tools/service_control.h"

namespace {

const int kStarts = 5;
const int kRequestsPerFill = 7;
const int kBackToBack = 20;
const DWORD kTimeoutMs = 120000;

double Milliseconds(LARGE_INTEGER start, LARGE_INTEGER end) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  size_t index = (size_t)(q * (double)(values.size() - 1) + 0.5);
  return values[index];
}

// One request of count bytes, its round trip appended to times. Returns 0
// after saying why when the request fails.
int TimedRequest(unsigned char *bytes, unsigned count, std::vector<double> *times) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  int result = HavloRandomBytes(bytes, count, kTimeoutMs);
  QueryPerformanceCounter(&end);
  if (result != HAVLO_OK) {
    fprintf(stderr, "service_bench: %s\n", HavloResultText(result));
    return 0;
  }
  times->push_back(Milliseconds(start, end));
  return 1;
}

int Stopped(void) {
  SERVICE_STATUS_PROCESS status;
  HavloServiceStop(nullptr);
  return HavloServiceAwait(SERVICE_STOPPED, 15000, &status);
}

}  // namespace

int main(int argc, char **argv) {
  DWORD fillMs = argc > 1 ? (DWORD)atoi(argv[1]) * 1000 : 1100000;
  int rounds = argc > 2 ? atoi(argv[2]) : 1;
  unsigned char bytes[32];
  LARGE_INTEGER start, end;

  std::vector<double> starts;
  for (int i = 0; i < kStarts; i++) {
    if (!Stopped()) return fprintf(stderr, "service_bench: the service does not stop\n"), 1;
    QueryPerformanceCounter(&start);
    if (HavloServiceStart() != 0) return fprintf(stderr, "service_bench: no start\n"), 1;
    int result = HavloRandomBytes(bytes, 1, kTimeoutMs);
    QueryPerformanceCounter(&end);
    if (result != HAVLO_OK) return fprintf(stderr, "service_bench: %s\n", HavloResultText(result)), 1;
    starts.push_back(Milliseconds(start, end));
  }
  printf("start to first byte: median %.0f ms, max %.0f ms over %d starts\n",
         Quantile(starts, 0.5), Quantile(starts, 1.0), kStarts);
  fflush(stdout);

  std::vector<double> paced;
  for (int i = 0; i < kBackToBack; i++) {
    if (!TimedRequest(bytes, sizeof bytes, &paced)) return 1;
  }
  printf("32-byte round trip back to back (paced by the generator): median %.0f ms, "
         "95th percentile %.0f ms over %d requests\n",
         Quantile(paced, 0.5), Quantile(paced, 0.95), kBackToBack);
  fflush(stdout);

  std::vector<double> trips;
  for (int r = 0; r < rounds; r++) {
    Sleep(fillMs);
    for (int i = 0; i < kRequestsPerFill; i++) {
      if (!TimedRequest(bytes, sizeof bytes, &trips)) return 1;
    }
  }
  if (!trips.empty()) {
    printf("32-byte round trip after %lu s of filling: median %.2f ms, 95th percentile %.2f ms, "
           "max %.2f ms over %zu requests\n",
           fillMs / 1000, Quantile(trips, 0.5), Quantile(trips, 0.95), Quantile(trips, 1.0),
           trips.size());
  }
  return 0;
}
