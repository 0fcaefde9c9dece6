// The credit rule: what each sample a source takes is credited, from the
// credit of its kind and whether its place's past predicts it. Every
// source asks here; nothing else knows a credit. Platform-free.
//
// Credit only for what a place's past does not predict. A place is one
// spot samples come from again and again: the clock of one source-table
// entry, the steps of the yields, the jitter workload, one performance
// counter. A reading whose value, whose difference from the place's
// previous value, or whose second difference (the change of that
// difference from the one before) equals one of the CREDIT_MEMORY values,
// differences or second differences the place has shown most recently
// earns nothing: that catches values that stand, alternate or cycle
// (cycles up to CREDIT_MEMORY long), steps of a constant size (a clock
// that moves one tick a pass, a counter that counts one a collection) and
// steps that grow by a constant, while values that wander keep their
// credit. Each memory learns from every reading, predicted or not, and
// holds distinct entries, each refreshed when it comes again, so a counter
// that stands still between its steps keeps its few step sizes in mind
// however long it stands; it holds everything the last CREDIT_MEMORY
// readings showed, and more. A place earns nothing until its memories
// have been filled once: its first CREDIT_WARM_UP readings are judged and
// remembered but credited nothing, so that no place is credited for
// looking new merely because it has no past yet (a counter that steps at
// a constant rate takes a step at its second reading that no memory
// holds).
//
// Places read together in one collection (the performance counters) also
// share the collection's steps: a step that another place took earlier in
// the same collection earns nothing, since counters that move together
// (every elapsed time by the time since the last collection) tell one
// thing between them.
//
// Which kinds earn anything at all is the kinds' credit (CreditOfKind):
// only what no other process can read, each at most half of the lowest
// estimate of its min-entropy that the self-assessment makes on this
// workplace's Wine (docs/entropy.md).
#ifndef HAVLO_GENERATOR_CREDIT_H
#define HAVLO_GENERATOR_CREDIT_H

#include <stdint.h>

#define CREDIT_MEMORY 8
// Readings of a place credited nothing while its memories fill: by the
// last of them, values, differences and second differences have each been
// offered CREDIT_MEMORY entries.
#define CREDIT_WARM_UP (CREDIT_MEMORY + 2)

// The credit of a sample the rule does not predict, by kind: each step of
// a thousand yields on the time-stamp counter, and each run of the jitter
// workload.
#define CREDIT_THOUSAND_YIELDS 2
#define CREDIT_JITTER 1

// A place's past. All zero (as static or zero-filled memory is) means
// nothing seen yet. Values and differences are remembered by their low
// 32 bits: two that differ there differ anyway, and two that agree only
// there earn nothing, which errs towards less credit, never more.
struct CreditPlace {
  uint64_t previous;
  uint32_t previousDifference;
  // Most recently shown first.
  uint32_t values[CREDIT_MEMORY];
  uint32_t differences[CREDIT_MEMORY];
  uint32_t secondDifferences[CREDIT_MEMORY];
  uint8_t valuesHeld;             // 0 to CREDIT_MEMORY
  uint8_t differencesHeld;        // 0 to CREDIT_MEMORY
  uint8_t secondDifferencesHeld;  // 0 to CREDIT_MEMORY
  uint8_t readings;               // 0 to CREDIT_WARM_UP
};

// The steps taken so far in one collection, in storage the caller owns:
// slotCount slots (zero-filled memory is an empty table), at least one
// more than the readings judged between two CreditStepsForget calls.
struct CreditSteps {
  uint64_t *slots;
  int32_t slotCount;
};

// The credit of a sample of kind (a SampleKind, sample_record.h) that its
// place's past does not predict: CREDIT_THOUSAND_YIELDS for a step of a
// thousand yields and CREDIT_JITTER for a run of the jitter workload, both
// timed on a counter no other process reads; 0 for the clock and the
// performance counters, which any local process can read as well, for the
// wall-clock duration of the yields, and for their whole duration on the
// high-resolution counter, which the steps already measure.
int32_t CreditOfKind(int32_t kind);

// The credit of a reading of value of kind at place: CreditOfKind(kind),
// or 0 when the place's past predicts it as above or its memories are
// still filling. Remembers the value, its difference and its second
// difference.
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
