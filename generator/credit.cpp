// Credit by a place's past. See credit.h.
#include "generator/credit.h"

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

}  // namespace

/* see credit.h */
int32_t CreditJudge(CreditPlace *place, uint64_t value, int32_t estimate) {
  bool first = place->valuesHeld == 0;
  uint32_t difference = (uint32_t)(value - place->previous);
  bool predicted = Recall(place->values, &place->valuesHeld, (uint32_t)value);
  if (!first && Recall(place->differences, &place->differencesHeld, difference)) predicted = true;
  place->previous = value;
  return first || predicted ? 0 : estimate;
}
