// The gatherer thread: keeps the generator supplied with entropy from
// service start to stop, and carries its key across runs in the seed file.
#ifndef HAVLO_GENERATOR_GATHERER_H
#define HAVLO_GENERATOR_GATHERER_H

#include <windows.h>

// Thread routine; its parameter is the service's stop event (manual reset,
// staying signalled once set). Opens the counter source, initialises the
// generator, restores the key from the seed file, registers the three
// sources and runs sampling passes (a counter source that could not be
// opened is opened again at the start of the first pass
// GATHERER_REOPEN_MS after the last try): the timing source every pass, the
// counter source every tenth, the first seeding after the first. Passes
// follow one another while the entropy level is below 1.0 or a
// ReservoirRead waits for output, and otherwise come one a second. A key
// that a pool rekey has put in force is saved into the seed file at the
// end of its pass; a save that fails is tried again at the end of a later
// pass when SeedFileRetryDue allows it, not at every pass. The thread ends
// at the first pass that ends at level 1.0 after the stop event was set,
// or GATHERER_STOP_GRACE_MS after it was set, whichever comes first; then
// saves the key into the seed file (one try) and closes the counter
// source. Returns 0. If the generator cannot be initialised, it closes
// the counter source and returns 1 without sampling.
DWORD WINAPI GathererThread(LPVOID stopEvent);

// The pause between passes once the level is 1.0 and no read waits. A
// test build may make it longer, so that whatever ends it is seen.
#ifndef GATHERER_PAUSE_MS
#define GATHERER_PAUSE_MS 1000
#endif
// How long a counter source that could not be opened waits for its next
// try. A test build may make it shorter.
#ifndef GATHERER_REOPEN_MS
#define GATHERER_REOPEN_MS 60000
#endif
// How long after a stop the passes may go on to reach level 1.0 before the
// key is saved regardless: well within the service's 10.5 s teardown wait.
#define GATHERER_STOP_GRACE_MS 5000

#endif
