// The wall clock as the entropy sources read it: whole seconds since
// 1 January 1970 (UTC, 32 bits) and milliseconds within that second.
#ifndef HAVLO_GENERATOR_CLOCK_H
#define HAVLO_GENERATOR_CLOCK_H

#include <stdint.h>

void ClockRead(uint32_t *seconds, uint32_t *milliseconds);

#endif
