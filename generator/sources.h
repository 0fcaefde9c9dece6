// The entropy sources: timing jitter of the scheduler, the wall clock, and
// the raw value of every performance counter of the machine through PDH.
// They feed the generator through AddSample; all run on the gatherer
// thread.
#ifndef HAVLO_GENERATOR_SOURCES_H
#define HAVLO_GENERATOR_SOURCES_H

#include <windows.h>
#include <pdh.h>
#include <stdint.h>

// The three registered source indexes in registration order: entry 0 the
// timing source and its clock samples, entry 1 never fed, entry 2 the
// counter source and its clock samples. Filled by the gatherer.
extern int32_t SourceTable[3];

// Entropy credited per clock sample and per counter value that differs
// from the one before it from the same place; a repeat is credited 0.
#define SOURCE_SAMPLE_ESTIMATE 2
// The gatherer collects the counter source every this many passes.
#define COUNTER_COLLECTION_EVERY 10
// Yields timed by one timing sample.
#define TIMING_YIELDS 10000

// Times TIMING_YIELDS yields of the processor (ProcessorYield) on the wall
// clock and feeds the elapsed microseconds within the second (4 bytes,
// little-endian, estimate 0) to entry 0, then a clock sample to entry 0.
// Returns 1. Once the yields have lasted 50 ms, it looks at stop every
// few hundred yields (a wait of 0 ms; null: never) and, once it is
// signalled or the wait fails, returns 0 at once, having fed nothing: a
// yield gives the rest of the time slice to any ready thread, so on a
// loaded machine the yields can last minutes.
int TimingSample(HANDLE stop);

// Feeds the clock (seconds, then milliseconds times 1000: two 32-bit
// little-endian values) to the source of table entry `entry` (0 to 2),
// with SOURCE_SAMPLE_ESTIMATE, or 0 when the 8 bytes equal those of the
// entry's previous clock sample.
void ClockSample(int32_t entry);

// The elapsed microseconds between two readings, the seconds left out:
// 0 to 999000.
int32_t ElapsedMicroseconds(uint32_t beforeMilliseconds, uint32_t afterMilliseconds);

// The counter handles added by CounterSourceOpen, in the order object,
// instance, counter. The array grows 1024 entries at a time.
extern PDH_HCOUNTER *CounterHandles;
extern int32_t CounterHandleCount;
extern int32_t CounterHandleCapacity;

// Opens a live PDH query and adds one counter for every counter of every
// instance of every object that has instances. Instances that share a name
// (processes of one image) are told apart as counter paths do, "#1" for the
// second of a name, "#2" for the third, names compared without regard to
// case as PDH compares them (instance_names.h), so that each counter reads
// its own instance. A list is read only within the length PDH returned for
// it, up to its empty name. Before the object list is asked for, one
// object's item lengths are: only an interface that answers that call as
// PDH does (with the lengths, or PDH_CSTATUS_NO_OBJECT) is asked for its
// objects, since Wine's builtin pdh.dll answers PDH_NOT_IMPLEMENTED there
// and ends the process in PdhEnumObjectsA. Stores the query in *query, or
// null when the query cannot be opened, the interface does not answer that
// way or the object list cannot be had (what was added is then removed and
// the query closed): the caller may try again later. An object whose items
// cannot be listed, also after COUNTER_LIST_ATTEMPTS sizings of a list
// that keeps growing between its sizing and its filling call, is left out;
// so is a counter whose path cannot be made, or that cannot be added, or
// for which memory runs out.
void CounterSourceOpen(PDH_HQUERY *query);

// How often one object's lists are sized and filled before it is left out.
#define COUNTER_LIST_ATTEMPTS 4

// Collects the query and feeds the raw FirstValue of every counter (8
// bytes, little-endian) to source 2, then a clock sample to entry 2. A
// null query, or a failed collection, feeds nothing at all; a value that
// cannot be read is left out. A value is credited SOURCE_SAMPLE_ESTIMATE,
// or 0 when it equals the last value read from that counter since the
// open. The values go to the generator in runs of
// up to COUNTER_RUN_SAMPLES (AddSampleRun), each read before its run is
// fed, so that the generator's lock is taken once a run and a reader
// waits for one run at most; the generator sees the same samples in the
// same order as one AddSample each.
void CounterSourceCollect(PDH_HQUERY query);

#define COUNTER_RUN_SAMPLES 2048

// Removes every counter and closes the query; *query becomes null. Does
// nothing for a null query.
void CounterSourceClose(PDH_HQUERY *query);

#endif
