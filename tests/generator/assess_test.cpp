// The self-assessment over the simulated Windows timing of the tests'
// clock, yield, time-stamp counter and pdh.dll stand-ins, set to what was
// measured under Wine (bench/timer_bench: the steps of a thousand yields
// and the workload's runs, whose estimates these match, not kinder), and
// over kinds made here whose figures are known.
#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <string>

#include "fake_clock.h"
#include "fake_pdh.h"
#include "generator/counter_source.h"
#include "generator/credit.h"
#include "generator/jitter_source.h"
#include "generator/sources.h"
#include "generator/timing_source.h"
#include "tools/assess.h"

namespace {

const long kPasses = 600;
const int kCounters = 100;
const int kMovingOneIn = 20;

// The stand-ins as measured: a yield of 490 ns and up to 30 ns more, a run
// of the workload of 2.7 us and a deviation of 65 ns, on the time-stamp
// counter's 10 ns steps.
Assessment AssessSimulation() {
  FakeClockReset();
  FakePdhStillMachine(kCounters, kMovingOneIn);
  PDH_HQUERY query = nullptr;
  CounterSourceOpen(&query);
  EXPECT_NE(query, nullptr);
  FakeClockSimulateWindows(FAKE_TICK_DEFAULT_NS, 490, 30, 7, 2700, 65);
  Assessment result;
  AssessRun(query, kPasses, &result);
  CounterSourceClose(&query);
  return result;
}

std::string Printed(const Assessment &result, int *justified) {
  FILE *out = tmpfile();
  EXPECT_NE(out, nullptr);
  *justified = AssessPrint(out, &result);
  std::string text;
  rewind(out);
  for (int c; (c = fgetc(out)) != EOF;) text.push_back((char)c);
  fclose(out);
  return text;
}

// The line of a kind in the printed table.
std::string LineOf(const std::string &text, const std::string &start) {
  size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(Assess, TheMeasuredMachinesCreditIsJustifiedAndWhatOthersReadIsNotCredited) {
  Assessment result = AssessSimulation();
  EXPECT_EQ(result.passes, kPasses);
  EXPECT_EQ(result.collections, kPasses / COUNTER_COLLECTION_EVERY);
  const AssessKind &steps = result.kinds[ASSESS_YIELDS];
  const AssessKind &jitter = result.kinds[ASSESS_JITTER];
  EXPECT_EQ(steps.samples, kPasses * TIMING_STEPS);
  EXPECT_EQ(jitter.samples, kPasses * JITTER_SAMPLES);
  ASSERT_EQ(jitter.places.size(), 1u);
  EXPECT_EQ(jitter.places[0].raw.size(), (size_t)jitter.samples);
  EXPECT_EQ(jitter.places[0].differences.size(), (size_t)jitter.samples - 1);
  EXPECT_GT(steps.credited, 0);
  EXPECT_GT(jitter.credited, 0);
  // Every counter a place of its own, all its values counted.
  const AssessKind &counters = result.kinds[ASSESS_COUNTERS];
  EXPECT_EQ(counters.places.size(), (size_t)kCounters);
  EXPECT_EQ(counters.samples, kCounters * result.collections);
  for (int k = 0; k < ASSESS_KINDS; k++) {
    SCOPED_TRACE(k);
    bool credited = k == ASSESS_YIELDS || k == ASSESS_JITTER;
    EXPECT_EQ(AssessCredited(k), credited);
    if (credited) {
      EXPECT_TRUE(AssessJustified(&result.kinds[k]));
    } else {
      EXPECT_EQ(result.kinds[k].credited, 0);
    }
  }
  int justified = 0;
  std::string text = Printed(result, &justified);
  EXPECT_EQ(justified, 1);
  EXPECT_NE(LineOf(text, "jitter").find("credit justified"), std::string::npos) << text;
  EXPECT_NE(LineOf(text, "jitter").find("jitter.bin"), std::string::npos) << text;
  EXPECT_NE(LineOf(text, "counter values").find("not credited"), std::string::npos) << text;
  EXPECT_NE(LineOf(text, "clock").find("not credited"), std::string::npos) << text;
}

// A source that gives 0 half the time has one bit a sample on its values,
// near two on its differences: the lower counts. A walk of steps of one
// up or down looks varied on its values and has one bit on its steps:
// again the lower counts. Credit of two bits a sample is more than half
// either bears out.
TEST(Assess, TheLowerOfTheRawAndTheDifferenceEstimatesCounts) {
  std::mt19937 random(11);
  AssessKind half = {}, walk = {};
  uint64_t position = 1000000;
  for (int i = 0; i < 20000; i++) {
    AssessAdd(&half, 0, (random() & 1) ? 0 : 1 + random() % 255, 2);
    position += (random() & 1) ? 1 : (uint64_t)-1;
    AssessAdd(&walk, 0, position, 2);
  }
  AssessFigures figures;
  AssessEstimate(&half, &figures);
  EXPECT_NEAR(figures.raw.mcv, 1.0, 0.05);
  EXPECT_GT(figures.differences.mcv, 1.8);
  EXPECT_EQ(figures.lowest, figures.raw.lowest);
  EXPECT_LT(figures.lowest, 1.05);
  EXPECT_EQ(figures.credit, 2.0);
  EXPECT_FALSE(AssessJustified(&half));

  AssessEstimate(&walk, &figures);
  EXPECT_GT(figures.raw.mcv, 4.0);
  EXPECT_LT(figures.differences.mcv, 1.05);
  EXPECT_EQ(figures.lowest, figures.differences.lowest);
  EXPECT_FALSE(AssessJustified(&walk));
}

}  // namespace
