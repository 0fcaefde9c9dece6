// The counter source through the prefix's pdh.dll (the project's
// performance-data layer under Wine), with a recorder in place of the
// generator: the machine's real counters, read twice.
#include <gtest/gtest.h>

#include <map>

#include "generator/sources.h"
#include "sample_recorder.h"

namespace {

TEST(LiveCounterSource, AddsHundredsOfCountersWhoseValuesMove) {
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  ASSERT_NE(query, nullptr);
  EXPECT_GE(CounterHandleCount, 200) << "every counter of every instance of the machine";

  RecordedSamples.clear();
  CounterSourceCollect(query);
  std::vector<RecordedSample> first = RecordedSamples;
  // A second later, so that times and counts have moved.
  Sleep(1000);
  RecordedSamples.clear();
  CounterSourceCollect(query);
  std::vector<RecordedSample> second = RecordedSamples;
  CounterSourceClose(&query);
  EXPECT_EQ(query, nullptr);

  // One value per counter that could be read, then the clock sample.
  ASSERT_GE(first.size(), 200u);
  EXPECT_EQ(first.back().bytes.size(), 8u);
  size_t compared = first.size() < second.size() ? first.size() : second.size();
  size_t moved = 0;
  for (size_t i = 0; i + 1 < compared; i++) {
    EXPECT_EQ(first[i].index, 2);
    EXPECT_EQ(first[i].estimate, 2);
    if (first[i].bytes != second[i].bytes) moved++;
  }
  EXPECT_GE(moved, 20u) << "of " << compared << " values, the live ones move";
}

}  // namespace
