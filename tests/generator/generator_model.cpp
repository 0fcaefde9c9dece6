/*
 * Turns samples into 8-byte blocks. Until ModelFirstSeed they go into a SHA-1 hash, afterwards
 * into a UMAC message, which Block finishes once Credited passes 64. A block lands in the
 * reservoir queue or, through ToPool, in the pool from which Rekey takes the next key and counter.
 * ModelInit comes first, with the key already set.
 */
#include "generator_model.h"

#include <string.h>

namespace {

const size_t kReservoirCapacity = 247;
const uint64_t kMessageLimit = 1ull << 31;

int64_t Credited(const GeneratorModel *m) {
  int64_t sum = 0;
  for (int i = 0; i < m->sources; i++) sum += m->estimate[i];
  int32_t largest = m->estimate[0];
  // All three slots count here, registered or not, while the sum takes registered ones only.
  // Estimates 10, 20 and 30 give 60 - 30 = 30.
  for (int i = 1; i < 3; i++) largest = m->estimate[i] > largest ? m->estimate[i] : largest;
  return sum - largest;
}

void Rekey(GeneratorModel *m) {
  memcpy(m->key, m->pool, 16);
  m->counter = 0;
  for (int i = 7; i >= 0; i--) m->counter = (m->counter << 8) | m->pool[16 + i];
  UmacDelete(m->umac);
  m->umac = UmacCreate(m->key);
  m->poolPosition = 0;
  m->contributions = 0;
}

void ToPool(GeneratorModel *m, const unsigned char *block) {
  for (int i = 0; i < 8; i++) {
    m->pool[m->poolPosition] ^= block[i];
    m->poolPosition = (m->poolPosition + 1) % 32;
  }
  m->totalContributions++;
  // Checked before the increment: with threshold 8 the ninth contribution rekeys. It then counts
  // as the first toward 16, so the next rekey is at contribution 25.
  if (m->contributions >= m->threshold) {
    if (m->rekeyFailures > 0) {
      m->rekeyFailures--;
    } else {
      Rekey(m);
      m->rekeyContributions.push_back(m->totalContributions);
      m->threshold = m->threshold * 2 > 1024 ? 1024 : m->threshold * 2;
    }
  }
  m->contributions++;
}

void Block(GeneratorModel *m) {
  unsigned char nonce[8];
  for (int i = 0; i < 8; i++) nonce[i] = (unsigned char)(m->counter >> (8 * i));
  unsigned char block[8];
  UmacFinal(m->umac, block, nonce);
  m->messageBytes = 0;
  m->diversion = m->diversion % 10 + 1;
  if (m->reservoir.size() == kReservoirCapacity || m->diversion == 10) {
    ToPool(m, block);
  } else {
    for (int i = 0; i < 8 && m->reservoir.size() < kReservoirCapacity; i++) {
      m->reservoir.push_back(block[i]);
    }
  }
  for (int32_t &e : m->estimate) e = 0;
  // This also follows a rekey inside ToPool, so the first nonce under a new key is the pool's
  // counter plus one.
  m->counter++;
  m->blocks++;
}

}  // namespace

void ModelInit(GeneratorModel *m) {
  Sha1Init(&m->preSeed);
  m->umac = UmacCreate(m->key);
}

void ModelFree(GeneratorModel *m) {
  UmacDelete(m->umac);
  m->umac = nullptr;
}

int ModelRegisterSource(GeneratorModel *m) { return m->sources < 3 ? m->sources++ : -1; }

int ModelAddSample(GeneratorModel *m, int32_t index, const unsigned char *bytes, int32_t count,
                   int32_t estimate) {
  if (index < 0 || index > 2 || count < 0) return -1;
  if (!m->seeded) {
    Sha1Update(&m->preSeed, bytes, count);
    return 1;
  }
  int64_t held = (int64_t)m->estimate[index] + estimate;
  // Refused before the message or any estimate is touched, so that -1 leaves the model unchanged.
  if (held < INT32_MIN || held > INT32_MAX) return -1;
  if (m->messageBytes + (uint64_t)count > kMessageLimit) {
    // The message and the credit of its samples are given up.
    UmacReset(m->umac);
    m->messageBytes = 0;
    for (int32_t &e : m->estimate) e = 0;
    held = estimate;
  }
  m->estimate[index] = held > 70 ? 70 : (int32_t)held;
  UmacUpdate(m->umac, bytes, count);
  m->messageBytes += (uint32_t)count;
  if (Credited(m) > 64) Block(m);
  return 1;
}

double ModelEntropyLevel(const GeneratorModel *m) {
  if (m->seeded && !m->reservoir.empty()) return 1.0;
  return Credited(m) / 64.0;
}

void ModelFirstSeed(GeneratorModel *m) {
  unsigned char digest[20];
  Sha1Update(&m->preSeed, m->key, 16);
  Sha1Final(digest, &m->preSeed);
  memcpy(m->key, digest, 16);
  uint32_t low = (uint32_t)digest[16] | ((uint32_t)digest[17] << 8) | ((uint32_t)digest[18] << 16) |
                 ((uint32_t)digest[19] << 24);
  // The last four digest bytes replace the low half of the counter; the high half is kept.
  m->counter = (m->counter & 0xFFFFFFFF00000000ull) | low;
  UmacDelete(m->umac);
  m->umac = UmacCreate(m->key);
  m->seeded = true;
}
