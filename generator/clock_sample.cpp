// The clock samples. See clock_sample.h.
//
// On Windows the system time moves only at each clock interrupt, by one
// interval, so once a pass is shorter than that the clock readings stand
// or step by exactly one tick and the credit rule gives them nothing.
#include "generator/clock_sample.h"

#include <string.h>

#include "crypto/byteorder.h"
#include "generator/clock.h"
#include "generator/credit.h"
#include "generator/health_report.h"

namespace {

// The past of each entry's clock (entries 0 and 2; 1 takes none) and the
// health tests of entry 0's.
CreditPlace ClockPlaces[3];
HealthTest ClockHealth;

}  // namespace

/* see clock_sample.h */
int ClockSample(int32_t entry, SampleRecord *record) {
  if (entry < 0 || entry > 2 || SampleRecordFull(record)) return 0;
  uint32_t seconds, milliseconds;
  ClockRead(&seconds, &milliseconds);
  unsigned char bytes[8];
  Store32Le(bytes, seconds);
  Store32Le(bytes + 4, milliseconds * 1000);
  uint64_t microseconds = (uint64_t)seconds * 1000000u + (uint64_t)milliseconds * 1000u;
  int32_t credit =
      entry == 0 ? WatchedCredit(&ClockHealth, &ClockPlaces[0], SAMPLE_KIND_CLOCK, microseconds,
                                 "clock")
                 : CreditJudge(&ClockPlaces[entry], SAMPLE_KIND_CLOCK, microseconds);
  return SampleRecordAdd(record, entry, SAMPLE_KIND_CLOCK, 0, microseconds, bytes, sizeof bytes,
                         credit);
}

/* see clock_sample.h */
void ClockSampleForget(void) {
  memset(ClockPlaces, 0, sizeof ClockPlaces);
  memset(&ClockHealth, 0, sizeof ClockHealth);
}
