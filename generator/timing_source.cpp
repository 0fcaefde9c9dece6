// The timing source. See timing_source.h.
//
// What carries chance is how long the scheduler takes to come back,
// which varies from step to step by far more than one count of the
// time-stamp counter; each step of a thousand yields is credited while its
// past does not predict it (credit.h) and watched by the continuous health
// tests (health.h). The whole duration on the high-resolution counter is
// fed as well, but credited nothing, since the steps already measure it,
// and so is the wall-clock duration, which moves only with the clock
// interrupt.
#include "generator/timing_source.h"

#include <string.h>

#include "crypto/byteorder.h"
#include "generator/clock.h"
#include "generator/clock_sample.h"
#include "generator/credit.h"
#include "generator/health_report.h"

namespace {

// Within a timing sample the stop event is looked at every so many
// yields, once so many milliseconds have passed since the sample began or
// since the last look: a pass of an idle machine looks not once, since a
// look can cost as much as a hundred yields (under Wine it does).
const int kYieldsPerStopCheck = 250;
const uint32_t kStopCheckAfterMs = 50;

// The past of the yields' steps and of their whole duration, and the
// steps' health tests.
CreditPlace StepsPlace;
CreditPlace DurationPlace;
HealthTest StepsHealth;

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

}  // namespace

/* see timing_source.h */
int32_t ElapsedMicroseconds(uint32_t beforeMilliseconds, uint32_t afterMilliseconds) {
  int32_t before = (int32_t)beforeMilliseconds * 1000;
  int32_t after = (int32_t)afterMilliseconds * 1000;
  if (after < before) after += 1000000;
  return after - before;
}

/* see timing_source.h */
int TimingSample(HANDLE stop, SampleRecord *record) {
  if (record->capacity - record->count < TIMING_SAMPLES) return 0;
  uint32_t seconds, before, after;
  bool timed = HighResolutionAvailable();
  ClockRead(&seconds, &before);
  uint64_t countBefore = timed ? HighResolutionCount() : 0;
  bool stepped = CycleCountInvariant() != 0;
  uint64_t steps[TIMING_STEPS];
  uint64_t stepStart = stepped ? CycleCount() : 0;
  uint32_t lookedAt = MillisecondTicks();
  for (int i = 1; i <= TIMING_YIELDS; i++) {
    ProcessorYield();
    if (stepped && i % TIMING_YIELDS_A_STEP == 0) {
      uint64_t now = CycleCount();
      steps[i / TIMING_YIELDS_A_STEP - 1] = now - stepStart;
      stepStart = now;
    }
    if (i % kYieldsPerStopCheck != 0 || MillisecondTicks() - lookedAt < kStopCheckAfterMs) continue;
    if (StopAsked(stop)) return 0;
    lookedAt = MillisecondTicks();
  }
  uint64_t countAfter = timed ? HighResolutionCount() : 0;
  ClockRead(&seconds, &after);
  int32_t elapsed = ElapsedMicroseconds(before, after);
  unsigned char bytes[8];
  Store32Le(bytes, (uint32_t)elapsed);
  SampleRecordAdd(record, 0, SAMPLE_KIND_ELAPSED, 0, (uint64_t)elapsed, bytes, 4,
                  CreditOfKind(SAMPLE_KIND_ELAPSED));
  ClockSample(0, record);
  for (int s = 0; stepped && s < TIMING_STEPS; s++) {
    Store64Le(bytes, steps[s]);
    int32_t credit =
        WatchedCredit(&StepsHealth, &StepsPlace, SAMPLE_KIND_THOUSAND_YIELDS, steps[s], "timing");
    SampleRecordAdd(record, 0, SAMPLE_KIND_THOUSAND_YIELDS, 0, steps[s], bytes, 8, credit);
  }
  if (timed) {
    uint64_t counts = countAfter - countBefore;
    Store64Le(bytes, counts);
    int32_t credit = CreditJudge(&DurationPlace, SAMPLE_KIND_DURATION, counts);
    SampleRecordAdd(record, 0, SAMPLE_KIND_DURATION, 0, counts, bytes, 8, credit);
  }
  return 1;
}

/* see timing_source.h */
void TimingSourceForget(void) {
  memset(&StepsPlace, 0, sizeof StepsPlace);
  memset(&DurationPlace, 0, sizeof DurationPlace);
  memset(&StepsHealth, 0, sizeof StepsHealth);
  FrequencyKnown = false;
}
