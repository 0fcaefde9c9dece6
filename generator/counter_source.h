// The counter source: the raw value of every performance counter instance
// of the machine through PDH (pdh.dll). Runs on the gatherer thread.
#ifndef HAVLO_GENERATOR_COUNTER_SOURCE_H
#define HAVLO_GENERATOR_COUNTER_SOURCE_H

#include <windows.h>
#include <pdh.h>
#include <stdint.h>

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

// Collects the query and feeds the raw FirstValue of every counter (8
// bytes, little-endian) to source 2, then a clock sample to entry 2. A
// null query, or a failed collection, feeds nothing at all; a value that
// cannot be read is left out. A value is credited SOURCE_SAMPLE_ESTIMATE
// unless the past of its counter since the open predicts it (credit.h),
// or another counter took the same step (difference from its previous
// value) earlier in the collection: most counters stand still or count
// steadily, and many move together (every elapsed time by the time since
// the last collection). The values go to the generator in runs of
// up to COUNTER_RUN_SAMPLES (AddSampleRun), each read before its run is
// fed, so that the generator's lock is taken once a run and a reader
// waits for one run at most; the generator sees the same samples in the
// same order as one AddSample each.
void CounterSourceCollect(PDH_HQUERY query);

#define COUNTER_RUN_SAMPLES 2048

// Removes every counter and closes the query; *query becomes null. Does
// nothing for a null query.
void CounterSourceClose(PDH_HQUERY *query);

// The counters added by the open, in the order object, instance, counter:
// how many, the handle at position 0 to count - 1, and the entries the
// list has room for (it grows 1024 entries at a time).
int32_t CounterSourceCount(void);
PDH_HCOUNTER CounterSourceHandle(int32_t position);
int32_t CounterSourceCapacity(void);

#endif
