// Credit by a place's past. See credit.h.
#include "generator/credit.h"

namespace {

bool Holds(const uint32_t *remembered, uint8_t held, uint32_t value) {
  for (uint8_t i = 0; i < held; i++) {
    if (remembered[i] == value) return true;
  }
  return false;
}

void Remember(uint32_t *remembered, uint8_t *held, uint8_t *next, uint32_t value) {
  remembered[*next] = value;
  *next = (uint8_t)((*next + 1) % CREDIT_MEMORY);
  if (*held < CREDIT_MEMORY) (*held)++;
}

}  // namespace

/* see credit.h */
int32_t CreditJudge(CreditPlace *place, uint64_t value, int32_t estimate) {
  bool first = place->valuesHeld == 0;
  uint32_t low = (uint32_t)value;
  uint32_t difference = (uint32_t)(value - place->previous);
  bool predicted = first || Holds(place->values, place->valuesHeld, low) ||
                   Holds(place->differences, place->differencesHeld, difference);
  if (!first) Remember(place->differences, &place->differencesHeld, &place->nextDifference, difference);
  Remember(place->values, &place->valuesHeld, &place->nextValue, low);
  place->previous = value;
  return predicted ? 0 : estimate;
}
