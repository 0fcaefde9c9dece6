// The counter source: the raw value of every performance counter instance
// of the machine through PDH (pdh.dll). Runs on the gatherer thread.
#ifndef HAVLO_GENERATOR_COUNTER_SOURCE_H
#define HAVLO_GENERATOR_COUNTER_SOURCE_H

#include <windows.h>
#include <pdh.h>
#include <stdint.h>

#include "generator/sample_record.h"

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
// for which memory runs out (for its handle or for the record of its
// past: without that record none of its values could be judged).
void CounterSourceOpen(PDH_HQUERY *query);

// How often one object's lists are sized and filled before it is left out.
#define COUNTER_LIST_ATTEMPTS 4

// Collects the query: the values that CounterSourceRead then hands out.
// Returns 1, or 0 for a null query or a failed collection, which gives
// nothing to read at all (not even the clock sample).
int CounterSourceCollect(PDH_HQUERY query);

// Appends to record the values of the last collection from the first not
// yet handed out on, as many as fit, and after the last of them a clock
// sample of entry 2 (ClockSample(2), clock_sample.h). Each value is the
// raw FirstValue of one counter, a sample of kind SAMPLE_KIND_COUNTER for
// entry 2 (8 bytes, little-endian) whose place is the counter's position
// 0 to CounterSourceCount() - 1; a value that cannot be read is left out.
// A value is credited by the credit rule against its counter's past since
// the open and the steps the other counters took earlier in the
// collection (CreditJudgeInCollection, credit.h): most counters stand
// still or count steadily, and many move together (every elapsed time by
// the time since the last collection). Returns 1 while something of the
// collection remains to be handed out, 0 once the clock sample is in (or
// there was no collection): a caller with a record of
// COUNTER_RUN_SAMPLES feeds it and calls again, so that the generator's
// lock is taken once a run and a reader waits for one run at most.
int CounterSourceRead(SampleRecord *record);

#define COUNTER_RUN_SAMPLES 2048

// Removes every counter and closes the query; *query becomes null. Does
// nothing for a null query.
void CounterSourceClose(PDH_HQUERY *query);

// The counters added by the open, in the order object, instance, counter:
// how many, and the handle at position 0 to count - 1.
int32_t CounterSourceCount(void);
PDH_HCOUNTER CounterSourceHandle(int32_t position);

#endif
