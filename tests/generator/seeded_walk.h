// A reading that wanders: a seeded walk of random steps, the shape of a
// value whose past does not predict it, for the credit rule's tests.
#ifndef HAVLO_TESTS_GENERATOR_SEEDED_WALK_H
#define HAVLO_TESTS_GENERATOR_SEEDED_WALK_H

#include <stdint.h>

#include <vector>

// count readings from 1000 on, each 1 to steps above the one before, the
// steps drawn by an xorshift generator from seed.
inline std::vector<uint64_t> SeededWalk(uint32_t seed, uint32_t steps, int count) {
  std::vector<uint64_t> values;
  uint64_t value = 1000;
  for (int i = 0; i < count; i++) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    value += 1 + seed % steps;
    values.push_back(value);
  }
  return values;
}

#endif
