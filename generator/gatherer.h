// The gatherer thread: keeps the generator supplied with entropy from
// service start to stop, and carries its key across runs in the seed file.
#ifndef HAVLO_GENERATOR_GATHERER_H
#define HAVLO_GENERATOR_GATHERER_H

#include <windows.h>
#include <pdh.h>

// Thread routine; its parameter is the service's stop event (manual reset,
// staying signalled once set). Opens the counter source, initialises the
// generator, restores the key from the seed file, registers the three
// sources and runs sampling passes (a counter source that could not be
// opened is opened again at the start of the first pass
// GATHERER_REOPEN_MS after the last try): the timing source every pass, the
// counter source every tenth, the first seeding after the first. Passes
// follow one another while the reservoir is not full or a read
// waits for output, and otherwise come one a second. A key that the
// first seeding or a pool rekey has put in force is saved into the seed
// file at the end of its pass; a save that fails is tried again at the end of a later pass when
// SeedFileRetryDue allows it, not at every pass. The thread notices the
// stop event within a few hundred yields of a pass (the unfinished pass
// then feeds nothing), at the end of a pass and at once during the pause;
// then saves the key into the seed file (one try) and closes the counter
// source. Returns 0. If the generator cannot be initialised, it closes
// the counter source and returns 1 without sampling.
DWORD WINAPI GathererThread(LPVOID stopEvent);

// The gatherer's steps, for a program that runs passes as the gatherer
// does (a benchmark) with the generator initialised. GathererRegister
// registers the three sources and keeps their indexes for the passes;
// GathererTimingPass takes a timing sample (timing_source.h) and a
// jitter sample (jitter_source.h) and feeds them, returning 0 when stop
// ended the timing sample (nothing fed); GathererCounterPass
// collects the counter source (counter_source.h) and feeds it run by run,
// each read before it is fed, or nothing when the collection fails. The
// passes use one record of the gatherer's: one thread at a time.
void GathererRegister(void);
int GathererTimingPass(HANDLE stop);
void GathererCounterPass(PDH_HQUERY query);

// Opens the counter source into *query when it is not open (null) and
// GATHERER_REOPEN_MS have passed since *lastTry, and then makes now the
// last try, whether the open succeeded or not: an open source is never
// opened again, and one that cannot open is tried once in that time, not
// at every pass. Times are GetTickCount values.
void CounterSourceReopen(PDH_HQUERY *query, DWORD *lastTry, DWORD now);

// The pause between passes once the reservoir is full and no read waits.
// A test build may make it longer, so that whatever ends it is seen.
#ifndef GATHERER_PAUSE_MS
#define GATHERER_PAUSE_MS 1000
#endif
// How long a counter source that could not be opened waits for its next
// try. A test build may make it shorter.
#ifndef GATHERER_REOPEN_MS
#define GATHERER_REOPEN_MS 60000
#endif

#endif
