// Credit only for what a place's past does not predict. A place is one
// spot samples come from again and again: the clock of one source-table
// entry, the high-resolution timing, one performance counter. A reading
// whose value, or whose difference from the place's previous value,
// equals one of the CREDIT_MEMORY values or differences the place has
// shown most recently earns nothing: that catches values that stand,
// alternate or cycle (cycles up to CREDIT_MEMORY long), and steps of a
// constant size (a clock that moves one tick a pass, a counter that counts
// one a collection), while values that wander keep their estimate. The
// memory holds distinct entries, each refreshed when it comes again, so a
// counter that stands still between its steps (a time counted in clock
// ticks) keeps its few step sizes in mind however long it stands; it
// holds everything the last CREDIT_MEMORY readings showed, and more.
// Platform-free.
#ifndef HAVLO_GENERATOR_CREDIT_H
#define HAVLO_GENERATOR_CREDIT_H

#include <stdint.h>

#define CREDIT_MEMORY 8

// A place's past. All zero (as static or zero-filled memory is) means
// nothing seen yet. Values and differences are remembered by their low
// 32 bits: two that differ there differ anyway, and two that agree only
// there earn nothing, which errs towards less credit, never more.
struct CreditPlace {
  uint64_t previous;
  // Most recently shown first.
  uint32_t values[CREDIT_MEMORY];
  uint32_t differences[CREDIT_MEMORY];
  uint8_t valuesHeld;       // 0 to CREDIT_MEMORY
  uint8_t differencesHeld;  // 0 to CREDIT_MEMORY
};

// The credit of a reading of value at place: estimate, or 0 when the
// place's past predicts it as above. The first reading of a place has no
// difference to judge and earns 0. Remembers the value and its
// difference.
int32_t CreditJudge(CreditPlace *place, uint64_t value, int32_t estimate);

#endif
