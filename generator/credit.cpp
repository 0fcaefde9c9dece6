// The credit rule. See credit.h.
#include "generator/credit.h"

#include "generator/sample_record.h"

namespace {

// Whether value is among the held ones; either way it becomes the most
// recent, the least recent making room for it when it is new and the
// memory full.
bool Recall(uint32_t *remembered, uint8_t *held, uint32_t value) {
  uint8_t at = 0;
  while (at < *held && remembered[at] != value) at++;
  bool found = at < *held;
  if (!found) {
    if (*held < CREDIT_MEMORY) (*held)++;
    at = (uint8_t)(*held - 1);
  }
  for (; at > 0; at--) remembered[at] = remembered[at - 1];
  remembered[0] = value;
  return found;
}

// Whether the step is in the table; remembers it. A slot holds step + 1,
// 0 when empty; the caller leaves at least one slot empty, so the probe
// ends.
bool StepTaken(CreditSteps *steps, uint32_t step) {
  uint32_t slots = (uint32_t)steps->slotCount;
  uint32_t slot = (step * 2654435761u) % slots;
  for (;;) {
    uint64_t *held = &steps->slots[slot];
    if (*held == (uint64_t)step + 1) return true;
    if (*held == 0) {
      *held = (uint64_t)step + 1;
      return false;
    }
    slot = (slot + 1) % slots;
  }
}

}  // namespace

/* see credit.h */
int32_t CreditOfKind(int32_t kind) {
  switch (kind) {
    case SAMPLE_KIND_THOUSAND_YIELDS:
      return CREDIT_THOUSAND_YIELDS;
    case SAMPLE_KIND_JITTER:
      return CREDIT_JITTER;
    default:
      return 0;
  }
}

/* see credit.h */
int32_t CreditJudge(CreditPlace *place, int32_t kind, uint64_t value) {
  uint32_t difference = (uint32_t)(value - place->previous);
  uint32_t second = difference - place->previousDifference;
  // Every memory is offered every reading, whatever another memory said:
  // a value that repeats still shows a new step.
  bool predicted = Recall(place->values, &place->valuesHeld, (uint32_t)value);
  if (place->readings >= 1 &&
      Recall(place->differences, &place->differencesHeld, difference)) {
    predicted = true;
  }
  if (place->readings >= 2 &&
      Recall(place->secondDifferences, &place->secondDifferencesHeld, second)) {
    predicted = true;
  }
  bool filled = place->readings >= CREDIT_WARM_UP;
  if (!filled) place->readings++;
  place->previous = value;
  place->previousDifference = difference;
  return filled && !predicted ? CreditOfKind(kind) : 0;
}

/* see credit.h */
void CreditStepsForget(CreditSteps *steps) {
  for (int32_t i = 0; i < steps->slotCount; i++) steps->slots[i] = 0;
}

/* see credit.h */
int32_t CreditJudgeInCollection(CreditPlace *place, CreditSteps *steps, int32_t kind,
                                uint64_t value) {
  bool first = place->readings == 0;
  uint32_t step = (uint32_t)(value - place->previous);
  int32_t credit = CreditJudge(place, kind, value);
  if (!first && step != 0 && StepTaken(steps, step)) credit = 0;
  return credit;
}
