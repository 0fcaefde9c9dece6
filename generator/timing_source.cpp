// The timing source. See timing_source.h.
//
// Neither reading knows how much entropy it gives, so each carries the
// small fixed estimate of its entry, and only while its past does not
// predict it (credit.h): on Windows the system time moves only at each
// clock interrupt, by one interval, so once a pass is shorter than that
// its clock readings stand or step by exactly one tick and earn nothing.
// What carries chance is the duration of the yields on the
// high-resolution counter, which varies from pass to pass by far more than
// one count; it and the clock of entry 0 are also watched by the
// continuous health tests (health.h).
#include "generator/timing_source.h"

#include <string.h>

#include "crypto/byteorder.h"
#include "generator/clock.h"
#include "generator/credit.h"
#include "generator/generator.h"
#include "generator/health.h"
#include "generator/sources.h"

namespace {

// Within a timing sample the stop event is looked at every so many
// yields, once so many milliseconds have passed since the sample began or
// since the last look: a pass of an idle machine looks not once, since a
// look can cost as much as a hundred yields (under Wine it does).
const int kYieldsPerStopCheck = 250;
const uint32_t kStopCheckAfterMs = 50;

// The past of each entry's clock (entries 0 and 2; 1 is never fed) and of
// the yields' duration, and the health tests of the two kinds that come
// from one place each.
CreditPlace ClockPlaces[3];
CreditPlace DurationPlace;
HealthTest ClockHealth;
HealthTest DurationHealth;

// The frequency of the high-resolution counter, asked for once: it is
// fixed at system start.
bool FrequencyKnown = false;
uint64_t Frequency = 0;

bool HighResolutionAvailable() {
  if (!FrequencyKnown) {
    Frequency = HighResolutionFrequency();
    FrequencyKnown = true;
  }
  return Frequency != 0;
}

bool StopAsked(HANDLE stop) {
  return stop != nullptr && WaitForSingleObject(stop, 0) != WAIT_TIMEOUT;
}

// The estimate of a value of a kind watched by a health test: the health
// test sees every value, the credit rule too, and both must allow it.
int32_t WatchedEstimate(CreditPlace *place, HealthTest *health, uint64_t value, const char *name) {
  int healthy = HealthTestFeed(health, value, name);
  int32_t estimate = CreditJudge(place, value, SOURCE_SAMPLE_ESTIMATE);
  return healthy ? estimate : 0;
}

void DurationSample(uint64_t counts) {
  unsigned char sample[8];
  Store64Le(sample, counts);
  int32_t estimate = WatchedEstimate(&DurationPlace, &DurationHealth, counts, "timing");
  AddSample(SourceTableIndex(0), sample, sizeof sample, estimate);
}

}  // namespace

/* see timing_source.h */
int32_t ElapsedMicroseconds(uint32_t beforeMilliseconds, uint32_t afterMilliseconds) {
  int32_t before = (int32_t)beforeMilliseconds * 1000;
  int32_t after = (int32_t)afterMilliseconds * 1000;
  if (after < before) after += 1000000;
  return after - before;
}

/* see timing_source.h */
void ClockSample(int32_t entry) {
  uint32_t seconds, milliseconds;
  ClockRead(&seconds, &milliseconds);
  unsigned char sample[8];
  Store32Le(sample, seconds);
  Store32Le(sample + 4, milliseconds * 1000);
  uint64_t microseconds = (uint64_t)seconds * 1000000u + (uint64_t)milliseconds * 1000u;
  int32_t estimate = entry == 0
                         ? WatchedEstimate(&ClockPlaces[0], &ClockHealth, microseconds, "clock")
                         : CreditJudge(&ClockPlaces[entry], microseconds, SOURCE_SAMPLE_ESTIMATE);
  AddSample(SourceTableIndex(entry), sample, sizeof sample, estimate);
}

/* see timing_source.h */
int TimingSample(HANDLE stop) {
  uint32_t seconds, before, after;
  bool timed = HighResolutionAvailable();
  ClockRead(&seconds, &before);
  uint64_t countBefore = timed ? HighResolutionCount() : 0;
  uint32_t lookedAt = MillisecondTicks();
  for (int i = 1; i <= TIMING_YIELDS; i++) {
    ProcessorYield();
    if (i % kYieldsPerStopCheck != 0 || MillisecondTicks() - lookedAt < kStopCheckAfterMs) continue;
    if (StopAsked(stop)) return 0;
    lookedAt = MillisecondTicks();
  }
  uint64_t countAfter = timed ? HighResolutionCount() : 0;
  ClockRead(&seconds, &after);
  unsigned char sample[4];
  Store32Le(sample, (uint32_t)ElapsedMicroseconds(before, after));
  AddSample(SourceTableIndex(0), sample, sizeof sample, 0);
  ClockSample(0);
  if (timed) DurationSample(countAfter - countBefore);
  return 1;
}

/* see timing_source.h */
void TimingSourceForget(void) {
  memset(ClockPlaces, 0, sizeof ClockPlaces);
  memset(&DurationPlace, 0, sizeof DurationPlace);
  memset(&ClockHealth, 0, sizeof ClockHealth);
  memset(&DurationHealth, 0, sizeof DurationHealth);
  FrequencyKnown = false;
}
