// Forced into the gatherer's source in its test program: see
// observed_pause.h.
#include "observed_pause.h"

#define WaitForMultipleObjects GathererWait
