// An independent model of the generator for tests: the rules of seeding,
// crediting, block production, diversion, the pool and its rekeys, written
// again from their description over the crypto primitives, sharing no code
// with generator/. Single-threaded; the reservoir is a plain queue.
#ifndef HAVLO_TESTS_GENERATOR_GENERATOR_MODEL_H
#define HAVLO_TESTS_GENERATOR_GENERATOR_MODEL_H

#include <stdint.h>

#include <deque>
#include <vector>

#include "crypto/sha1.h"
#include "crypto/umac.h"

struct GeneratorModel {
  Sha1Context preSeed;
  bool seeded = false;
  unsigned char key[16] = {0};
  UmacContext *umac = nullptr;
  uint64_t counter = 0;
  int diversion = 0;
  unsigned char pool[32] = {0};
  int poolPosition = 0;
  int contributions = 0;
  int threshold = 8;
  int32_t estimate[3] = {0, 0, 0};
  int sources = 0;
  uint32_t messageBytes = 0;  // in the current UMAC message, at most 2^31
  std::deque<unsigned char> reservoir;  // at most 247 bytes

  // Set by a test: the next this many rekeys cannot get a context; each
  // leaves everything as it was, to be tried at the next contribution.
  int rekeyFailures = 0;

  // What happened, for the tests' own checks.
  int blocks = 0;
  int totalContributions = 0;
  std::vector<int> rekeyContributions;  // ordinal of each rekeying contribution
};

void ModelInit(GeneratorModel *m);  // after the key was set, if restored
void ModelFree(GeneratorModel *m);
int ModelRegisterSource(GeneratorModel *m);
int ModelAddSample(GeneratorModel *m, int32_t index, const unsigned char *bytes, int32_t count,
                   int32_t estimate);
double ModelEntropyLevel(const GeneratorModel *m);
void ModelFirstSeed(GeneratorModel *m);

#endif
