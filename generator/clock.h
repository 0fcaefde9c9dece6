// The platform as the timing source sees it: the wall clock, read as whole
// seconds since 1 January 1970 (UTC, 32 bits) and milliseconds within that
// second, and the yield of the processor.
#ifndef HAVLO_GENERATOR_CLOCK_H
#define HAVLO_GENERATOR_CLOCK_H

#include <stdint.h>

void ClockRead(uint32_t *seconds, uint32_t *milliseconds);

// Gives the rest of the time slice to any other thread that is ready.
void ProcessorYield(void);

#endif
