// The process side of HavloSeededRandomBytes (see havlo.h): what the
// DLL's entry point does for it.
#ifndef HAVLO_CLIENT_SEEDED_RANDOM_H
#define HAVLO_CLIENT_SEEDED_RANDOM_H

// At DLL_PROCESS_ATTACH: the thread slot and the first use's lock, and
// how many generators the process may use. Never fails: what could not
// be had makes the calls fail (first use) or share generators (the slot).
void SeededRandomAttach(void);

// At DLL_PROCESS_DETACH: wipes every generator's state and releases what
// the attach obtained. No call may be running; one that a process exit
// cut short leaves nothing that this needs.
void SeededRandomDetach(void);

#endif
