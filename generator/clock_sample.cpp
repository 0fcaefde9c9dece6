// The clock samples. See clock_sample.h.
//
// The clock is fed to condition the output but credited nothing: any
// local process reads the same system time, and predicts a reading of it
// within a few milliseconds. On Windows it also moves only at each clock
// interrupt, by one interval.
#include "generator/clock_sample.h"

#include <string.h>

#include "crypto/byteorder.h"
#include "generator/clock.h"
#include "generator/credit.h"

namespace {

// The past of each entry's clock (entries 0 and 2; 1 takes none).
CreditPlace ClockPlaces[3];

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
  int32_t credit = CreditJudge(&ClockPlaces[entry], SAMPLE_KIND_CLOCK, microseconds);
  return SampleRecordAdd(record, entry, SAMPLE_KIND_CLOCK, 0, microseconds, bytes, sizeof bytes,
                         credit);
}

/* see clock_sample.h */
void ClockSampleForget(void) {
  memset(ClockPlaces, 0, sizeof ClockPlaces);
}
