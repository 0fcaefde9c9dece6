// What the service benchmarks share: a clock, a stop of the service, and
// a client that drains the service's output.
#ifndef HAVLO_BENCH_BENCH_SERVICE_H
#define HAVLO_BENCH_BENCH_SERVICE_H

#include <windows.h>

#include "client/havlo.h"
#include "tools/service_control.h"

// How long a benchmark's request may wait for its bytes.
#define BENCH_REQUEST_TIMEOUT_MS 120000

// The performance counter in milliseconds.
inline double NowMs(void) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * (double)now.QuadPart / (double)frequency.QuadPart;
}

// Asks for a stop and waits (15 s at most) until the service has stopped;
// 1 when it has.
inline int Stopped(void) {
  SERVICE_STATUS_PROCESS status;
  HavloServiceStop(nullptr);
  return HavloServiceAwait(SERVICE_STOPPED, 15000, &status);
}

// Takes 8-byte blocks of what the reservoir holds until a request has to
// wait for a new block (its round trip lasts several times one served from
// the reservoir, under a millisecond); *start is when that one came.
// HAVLO_OK or the failed request's result.
inline int DrainReservoir(double *start) {
  const double kWaitedMs = 10.0;
  unsigned char block[8];
  for (;;) {
    double asked = NowMs();
    int result = HavloRandomBytes(block, sizeof block, BENCH_REQUEST_TIMEOUT_MS);
    if (result != HAVLO_OK) return result;
    *start = NowMs();
    if (*start - asked > kWaitedMs) return HAVLO_OK;
  }
}

// Asks for 8-byte blocks, one after another, until seconds have passed
// since start: the bytes in *bytes, the end in *end. HAVLO_OK or the
// failed request's result.
inline int DrainFor(double start, double seconds, unsigned long long *bytes, double *end) {
  unsigned char block[8];
  *bytes = 0;
  *end = start;
  while (*end - start < seconds * 1000.0) {
    int result = HavloRandomBytes(block, sizeof block, BENCH_REQUEST_TIMEOUT_MS);
    if (result != HAVLO_OK) return result;
    *end = NowMs();
    *bytes += sizeof block;
  }
  return HAVLO_OK;
}

#endif
