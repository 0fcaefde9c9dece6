// The jitter source. See jitter_source.h.
#include "generator/jitter_source.h"

#include <string.h>

#include "crypto/byteorder.h"
#include "generator/clock.h"
#include "generator/credit.h"
#include "generator/health_report.h"

namespace {

// The workload's memory and the state one run hands the next.
unsigned char Memory[JITTER_MEMORY_BYTES];
uint32_t State = 0x9E3779B9u;
uint32_t Position = 0;
bool MemoryTouched = false;

// The past of the runs' place and their health tests.
CreditPlace RunsPlace;
HealthTest RunsHealth;

}  // namespace

/* see jitter_source.h */
void JitterWorkload(void) {
  static_assert((JITTER_MEMORY_BYTES & (JITTER_MEMORY_BYTES - 1)) == 0, "a power of two");
  uint32_t state = State;
  uint32_t position = Position;
  for (uint32_t i = 0; i < JITTER_ACCESSES; i++) {
    // A step of a page and some lines, and up to 63 lines more by the
    // state: each access lands on another page and another cache line.
    position = (position + 4096u + 448u + ((state >> 5) & 0x3Fu) * 64u) & (JITTER_MEMORY_BYTES - 1);
    state = (state ^ Memory[position]) * 0x9E3779B1u + i;
    state = state << 11 | state >> 21;
    Memory[position] = (unsigned char)(state >> 24);
  }
  State = state;
  Position = position;
}

/* see jitter_source.h */
uint64_t JitterMeasure(void) {
  uint64_t before = CycleCount();
  JitterWorkload();
  return CycleCount() - before;
}

/* see jitter_source.h */
int JitterSample(SampleRecord *record) {
  if (record->capacity - record->count < JITTER_SAMPLES || !CycleCountInvariant()) return 0;
  if (!MemoryTouched) {
    for (uint32_t i = 0; i < JITTER_MEMORY_BYTES; i++) Memory[i] = (unsigned char)(i * 167u);
    MemoryTouched = true;
  }
  uint32_t started = MillisecondTicks();
  unsigned char bytes[8];
  for (int i = 0; i < JITTER_SAMPLES; i++) {
    uint64_t counts = JitterMeasure();
    Store64Le(bytes, counts);
    int32_t credit = WatchedCredit(&RunsHealth, &RunsPlace, SAMPLE_KIND_JITTER, counts, "jitter");
    SampleRecordAdd(record, 1, SAMPLE_KIND_JITTER, 0, counts, bytes, 8, credit);
    if (MillisecondTicks() - started >= JITTER_PASS_LIMIT_MS) break;
  }
  return 1;
}

/* see jitter_source.h */
void JitterSourceForget(void) {
  memset(&RunsPlace, 0, sizeof RunsPlace);
  memset(&RunsHealth, 0, sizeof RunsHealth);
}
