// The credit rule: what each sample a source takes is credited, from the
// credit of its kind and whether its place's past predicts it. Every
// source asks here; nothing else knows a credit. Platform-free.
//
// Credit only for what a place's past does not predict. A place is one
// spot samples come from again and again: the clock of one source-table
// entry, the high-resolution timing, one performance counter. A reading
// whose value, or whose difference from the place's previous value,
// equals one of the CREDIT_MEMORY values or differences the place has
// shown most recently earns nothing: that catches values that stand,
// alternate or cycle (cycles up to CREDIT_MEMORY long), and steps of a
// constant size (a clock that moves one tick a pass, a counter that counts
// one a collection), while values that wander keep their credit. The
// memory holds distinct entries, each refreshed when it comes again, so a
// counter that stands still between its steps (a time counted in clock
// ticks) keeps its few step sizes in mind however long it stands; it
// holds everything the last CREDIT_MEMORY readings showed, and more. The
// first reading of a place has no difference to judge and earns nothing.
//
// Places read together in one collection (the performance counters) also
// share the collection's steps: a step that another place took earlier in
// the same collection earns nothing, since counters that move together
// (every elapsed time by the time since the last collection) tell one
// thing between them.
#ifndef HAVLO_GENERATOR_CREDIT_H
#define HAVLO_GENERATOR_CREDIT_H

#include <stdint.h>

#define CREDIT_MEMORY 8

// Entropy credited per sample of a credited kind that its place's past
// does not predict.
#define CREDIT_SAMPLE_ESTIMATE 2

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

// The steps taken so far in one collection, in storage the caller owns:
// slotCount slots (zero-filled memory is an empty table), at least one
// more than the readings judged between two CreditStepsForget calls.
struct CreditSteps {
  uint64_t *slots;
  int32_t slotCount;
};

// The credit of a sample of kind (a SampleKind, sample_record.h) that its
// place's past does not predict: CREDIT_SAMPLE_ESTIMATE for the clock, the
// yields' duration and a counter value; 0 for the yields' wall-clock
// duration.
int32_t CreditOfKind(int32_t kind);

// The credit of a reading of value of kind at place: CreditOfKind(kind),
// or 0 when the place's past predicts it as above. Remembers the value and
// its difference.
int32_t CreditJudge(CreditPlace *place, int32_t kind, uint64_t value);

// Starts a collection: forgets every step.
void CreditStepsForget(CreditSteps *steps);

// CreditJudge for a place read in a collection: also 0 when another place
// took the same step (difference, low 32 bits, other than 0) earlier in
// the collection. Remembers the step in steps, except a place's first
// reading, which takes none.
int32_t CreditJudgeInCollection(CreditPlace *place, CreditSteps *steps, int32_t kind,
                                uint64_t value);

#endif
