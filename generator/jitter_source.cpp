// The jitter source. See jitter_source.h.
#include "generator/jitter_source.h"

#include "generator/clock.h"

namespace {

// The workload's memory and the state one run hands the next.
unsigned char Memory[JITTER_MEMORY_BYTES];
uint32_t State = 0x9E3779B9u;
uint32_t Position = 0;

// Whether the time-stamp counter is invariant, asked once: it does not
// change while the system runs.
int TimerKnown = 0;
int TimerIsCycles = 0;

uint64_t TimerRead() { return TimerIsCycles ? CycleCount() : HighResolutionCount(); }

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
int JitterTimedByCycles(void) {
  if (!TimerKnown) {
    TimerIsCycles = CycleCountInvariant();
    TimerKnown = 1;
  }
  return TimerIsCycles;
}

/* see jitter_source.h */
uint64_t JitterMeasure(void) {
  JitterTimedByCycles();
  uint64_t before = TimerRead();
  JitterWorkload();
  return TimerRead() - before;
}
