// The record of samples. See sample_record.h.
#include "generator/sample_record.h"

#include <string.h>

/* see sample_record.h */
void SampleRecordClear(SampleRecord *record) { record->count = 0; }

/* see sample_record.h */
int SampleRecordFull(const SampleRecord *record) { return record->count >= record->capacity; }

/* see sample_record.h */
int SampleRecordAdd(SampleRecord *record, int32_t entry, int32_t kind, int32_t place,
                    uint64_t value, const unsigned char *bytes, int32_t length, int32_t credit) {
  // Checked before count is raised, so a refused sample leaves the record unchanged.
  if (SampleRecordFull(record) || length < 0 || length > SAMPLE_MAX_BYTES) return 0;
  Sample *sample = &record->samples[record->count++];
  // SampleRecordClear resets only the count, so a reused slot still holds its former sample;
  // zeroing clears what lies beyond the new length.
  memset(sample, 0, sizeof *sample);
  sample->entry = entry;
  sample->kind = kind;
  sample->place = place;
  sample->credit = credit;
  sample->length = length;
  sample->value = value;
  // With length 0, bytes is not touched and may be null.
  if (length > 0) memcpy(sample->bytes, bytes, (size_t)length);
  return 1;
}
