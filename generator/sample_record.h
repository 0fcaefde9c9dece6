// What a source measured, handed back to its caller: each sample with the
// source-table entry it belongs to, its kind, its place, its bytes as the
// generator conditions them and the credit the credit rule gave it. A
// source fills a record its caller owns and knows nothing of the
// generator; the gatherer feeds the record to the generator
// (AddSampleRecord, generator.h), while tests, the assessment and the
// benchmarks read the same record. Platform-free.
#ifndef HAVLO_GENERATOR_SAMPLE_RECORD_H
#define HAVLO_GENERATOR_SAMPLE_RECORD_H

#include <stdint.h>

// The longest sample any source takes.
#define SAMPLE_MAX_BYTES 8

// What a sample is a reading of. Its bytes are always little-endian.
enum SampleKind {
  // The yields' wall-clock duration in microseconds within the second
  // (4 bytes, signed), credited nothing.
  SAMPLE_KIND_ELAPSED = 0,
  // The wall clock: seconds since 1970, then milliseconds times 1000
  // (two 4-byte values); value is the clock in microseconds since 1970.
  SAMPLE_KIND_CLOCK = 1,
  // The yields' duration in counts of the high-resolution counter
  // (8 bytes).
  SAMPLE_KIND_DURATION = 2,
  // The raw value of one performance counter (8 bytes); place is the
  // counter's position in the counter source's list.
  SAMPLE_KIND_COUNTER = 3,
  // The time of one step of a thousand yields in counts of the
  // time-stamp counter (8 bytes).
  SAMPLE_KIND_THOUSAND_YIELDS = 4,
  // One run of the jitter workload in counts of the time-stamp counter
  // (8 bytes).
  SAMPLE_KIND_JITTER = 5,
  SAMPLE_KINDS
};

struct Sample {
  int32_t entry;   // the source-table entry, 0 to 2
  int32_t kind;    // a SampleKind
  int32_t place;   // which one of its kind and entry: a counter's position, else 0
  int32_t credit;  // the credit rule's estimate, 0 or more
  int32_t length;  // bytes used, 0 to SAMPLE_MAX_BYTES
  uint64_t value;  // the reading the credit rule judged
  unsigned char bytes[SAMPLE_MAX_BYTES];
};

// Room for capacity samples, of which the first count are filled, in the
// order taken. The caller owns samples; a record of capacity 0 and no
// storage is valid and always full.
struct SampleRecord {
  Sample *samples;
  int32_t capacity;
  int32_t count;
};

// Makes the record empty.
void SampleRecordClear(SampleRecord *record);

// 1 when no further sample fits, else 0.
int SampleRecordFull(const SampleRecord *record);

// Appends one sample of length bytes (0 to SAMPLE_MAX_BYTES, copied) and
// returns 1; returns 0, changing nothing, when the record is full or the
// length is out of range.
int SampleRecordAdd(SampleRecord *record, int32_t entry, int32_t kind, int32_t place,
                    uint64_t value, const unsigned char *bytes, int32_t length, int32_t credit);

#endif
