// Throughput of havlo's SHA-1, AES-128 and UMAC-64, and of the client's
// deterministic generator (CTR_DRBG, AES-256) on each of its two AES
// implementations (the processor's instructions as "havlo", the bitsliced
// one as "havlo_bitsliced"). The one source builds
// in both trees: in the host tree beside OpenSSL and nettle, in the Windows
// tree alone, as the product's own code (run under Wine). Benchmarks are
// named ALGORITHM/IMPLEMENTATION/BYTES; each line gives nanoseconds per
// operation, the fastest of several timed runs, and the throughput. Times
// are wall-clock, since Wine's process times tick too coarsely; other work
// on the machine can only add to a run's time, so the fastest run is the
// steadiest figure. scripts/bench pins the program to one core and runs
// the two builds with the same method so that their figures compare. Where
// peers ran, every havlo figure is then set against each peer of the same
// algorithm and size as a throughput ratio (above 1: havlo is faster).
//
//   crypto_bench [--filter=REGEX] [--repetitions=N] [--min-time=SECONDS]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/aes256.h"
#include "crypto/byteorder.h"
#include "crypto/ctr_drbg.h"
#include "crypto/sha1.h"
#include "crypto/umac.h"

#if HAVLO_BENCH_PEERS
#include <nettle/umac.h>
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "openssl_ctr_drbg.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Runs op(i) for i = 0 to iterations - 1 and returns the seconds that took.
template <class Op>
double Timed(int64_t iterations, Op op) {
  Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < iterations; i++) op(i);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Makes the compiler assume that the memory is read, so that the work that
// wrote it is not dropped.
inline void KeepAlive(const void *p) { asm volatile("" : : "r"(p) : "memory"); }

std::vector<unsigned char> Message(int64_t n) {
  std::vector<unsigned char> m((size_t)n);
  uint32_t x = 2463534242u;
  for (auto &b : m) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = (unsigned char)x;
  }
  return m;
}

const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// A benchmark body: does its set-up, then runs its operation the given
// number of times over bytes bytes and returns the seconds that loop took.
typedef double (*Body)(int64_t iterations, int64_t bytes);

// ---- SHA-1

double Sha1Havlo(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  unsigned char digest[SHA1_DIGEST_BYTES];
  return Timed(iterations, [&](int64_t) {
    Sha1Context c;
    Sha1Init(&c);
    Sha1Update(&c, m.data(), (int32_t)m.size());
    Sha1Final(digest, &c);
    KeepAlive(digest);
  });
}

// ---- AES-128, one block at a time over a buffer

double AesHavlo(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  std::vector<unsigned char> out(m.size());
  AesKeySchedule schedule;
  AesExpandKey(kKey, &schedule);
  return Timed(iterations, [&](int64_t) {
    for (size_t j = 0; j < m.size(); j += AES_BLOCK_BYTES) {
      AesEncryptBlock(&m[j], &out[j], &schedule);
    }
    KeepAlive(out.data());
  });
}

// ---- UMAC-64: one tag per message, the nonce a counter

// Advances the nonce as a big-endian counter, as nettle's umac64_digest
// does: the low bit of the last byte alternates, so two tags share one AES
// block of the pad.
void IncrementNonceBe(unsigned char *nonce) {
  for (int i = UMAC_NONCE_BYTES - 1; i >= 0 && ++nonce[i] == 0; i--) {
  }
}

double UmacHavlo(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  UmacContext *c = UmacCreate(kKey);
  unsigned char nonce[UMAC_NONCE_BYTES] = {0};
  unsigned char tag[UMAC_TAG_BYTES];
  double seconds = Timed(iterations, [&](int64_t) {
    UmacUpdate(c, m.data(), (int32_t)m.size());
    UmacFinal(c, tag, nonce);
    IncrementNonceBe(nonce);
    KeepAlive(tag);
  });
  UmacDelete(c);
  return seconds;
}

// The generator's nonces: its 64-bit output counter stored little-endian.
// The low bit of the last byte never changes, so every tag costs one AES
// block.
double UmacHavloLeNonce(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  UmacContext *c = UmacCreate(kKey);
  unsigned char nonce[UMAC_NONCE_BYTES];
  unsigned char tag[UMAC_TAG_BYTES];
  double seconds = Timed(iterations, [&](int64_t i) {
    Store64Le(nonce, (uint64_t)i);
    UmacUpdate(c, m.data(), (int32_t)m.size());
    UmacFinal(c, tag, nonce);
    KeepAlive(tag);
  });
  UmacDelete(c);
  return seconds;
}

// ---- CTR_DRBG: one generate call of bytes bytes, no additional input

const unsigned char kEntropy[CTR_DRBG_SEED_BYTES] = {
    0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88,
    0x09, 0xcf, 0x4f, 0x3c, 0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe,
    0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07,
    0x3b, 0x61, 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

double CtrDrbgHavloOn(int software, int64_t iterations, int64_t bytes) {
  Aes256ForceSoftware(software);
  std::vector<unsigned char> out((size_t)bytes);
  CtrDrbg drbg;
  CtrDrbgInstantiate(&drbg, kEntropy, nullptr, 0);
  double seconds = Timed(iterations, [&](int64_t) {
    CtrDrbgGenerate(&drbg, out.data(), out.size(), nullptr, 0);
    KeepAlive(out.data());
  });
  CtrDrbgWipe(&drbg);
  Aes256ForceSoftware(0);
  return seconds;
}

double CtrDrbgHavlo(int64_t iterations, int64_t bytes) {
  return CtrDrbgHavloOn(0, iterations, bytes);
}

double CtrDrbgHavloBitsliced(int64_t iterations, int64_t bytes) {
  return CtrDrbgHavloOn(1, iterations, bytes);
}

#if HAVLO_BENCH_PEERS

// OpenSSL's CTR-DRBG, AES-256 without derivation function, with
// automatic reseeding off.
double CtrDrbgOpenssl(int64_t iterations, int64_t bytes) {
  std::vector<unsigned char> out((size_t)bytes);
  OpensslCtrDrbg drbg;
  if (!OpensslCtrDrbgInstantiate(&drbg, kEntropy, nullptr, 0)) {
    fprintf(stderr, "crypto_bench: OpenSSL's CTR-DRBG did not instantiate\n");
    exit(1);
  }
  double seconds = Timed(iterations, [&](int64_t) {
    OpensslCtrDrbgGenerate(&drbg, out.data(), out.size(), nullptr, 0);
    KeepAlive(out.data());
  });
  OpensslCtrDrbgFree(&drbg);
  return seconds;
}

double Sha1Openssl(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  unsigned char digest[SHA_DIGEST_LENGTH];
  return Timed(iterations, [&](int64_t) {
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, m.data(), m.size());
    SHA1_Final(digest, &c);
    KeepAlive(digest);
  });
}

double AesOpensslTable(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  std::vector<unsigned char> out(m.size());
  AES_KEY key;
  AES_set_encrypt_key(kKey, 128, &key);
  return Timed(iterations, [&](int64_t) {
    for (size_t j = 0; j < m.size(); j += AES_BLOCK_SIZE) AES_encrypt(&m[j], &out[j], &key);
    KeepAlive(out.data());
  });
}

// For information only: OpenSSL's ECB through EVP, which uses AES-NI
// unless OPENSSL_ia32cap masks it.
double AesOpensslEcb(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  std::vector<unsigned char> out(m.size() + AES_BLOCK_SIZE);
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  int n = 0;
  double seconds = Timed(iterations, [&](int64_t) {
    EVP_EncryptUpdate(c, out.data(), &n, m.data(), (int)m.size());
    KeepAlive(out.data());
  });
  EVP_CIPHER_CTX_free(c);
  return seconds;
}

// nettle advances its own nonce after each digest, as a big-endian counter.
double UmacNettle(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  struct umac64_ctx c;
  umac64_set_key(&c, kKey);
  unsigned char nonce[UMAC_NONCE_BYTES] = {0};
  umac64_set_nonce(&c, sizeof nonce, nonce);
  unsigned char tag[UMAC_TAG_BYTES];
  return Timed(iterations, [&](int64_t) {
    umac64_update(&c, m.size(), m.data());
    umac64_digest(&c, sizeof tag, tag);
    KeepAlive(tag);
  });
}

// The generator's nonce pattern given to nettle before each digest.
double UmacNettleLeNonce(int64_t iterations, int64_t bytes) {
  auto m = Message(bytes);
  struct umac64_ctx c;
  umac64_set_key(&c, kKey);
  unsigned char nonce[UMAC_NONCE_BYTES];
  unsigned char tag[UMAC_TAG_BYTES];
  return Timed(iterations, [&](int64_t i) {
    Store64Le(nonce, (uint64_t)i);
    umac64_set_nonce(&c, sizeof nonce, nonce);
    umac64_update(&c, m.size(), m.data());
    umac64_digest(&c, sizeof tag, tag);
    KeepAlive(tag);
  });
}

#endif

struct Benchmark {
  const char *algorithm;
  const char *who;
  int64_t bytes;
  Body body;
};

const Benchmark kBenchmarks[] = {
    {"SHA1", "havlo", 64, Sha1Havlo},
    {"SHA1", "havlo", 1024, Sha1Havlo},
    {"SHA1", "havlo", 65536, Sha1Havlo},
#if HAVLO_BENCH_PEERS
    {"SHA1", "openssl", 64, Sha1Openssl},
    {"SHA1", "openssl", 1024, Sha1Openssl},
    {"SHA1", "openssl", 65536, Sha1Openssl},
#endif
    {"AES128", "havlo", 4096, AesHavlo},
#if HAVLO_BENCH_PEERS
    {"AES128", "openssl_AES_encrypt", 4096, AesOpensslTable},
    {"AES128", "openssl_evp_ecb", 4096, AesOpensslEcb},
#endif
    {"UMAC64", "havlo", 8, UmacHavlo},
    {"UMAC64", "havlo", 1024, UmacHavlo},
    {"UMAC64", "havlo", 65536, UmacHavlo},
#if HAVLO_BENCH_PEERS
    {"UMAC64", "nettle", 8, UmacNettle},
    {"UMAC64", "nettle", 1024, UmacNettle},
    {"UMAC64", "nettle", 65536, UmacNettle},
#endif
    {"UMAC64_le_nonce", "havlo", 8, UmacHavloLeNonce},
#if HAVLO_BENCH_PEERS
    {"UMAC64_le_nonce", "nettle", 8, UmacNettleLeNonce},
#endif
    {"CTR_DRBG", "havlo", 32, CtrDrbgHavlo},
    {"CTR_DRBG", "havlo", 4096, CtrDrbgHavlo},
    {"CTR_DRBG", "havlo_bitsliced", 32, CtrDrbgHavloBitsliced},
    {"CTR_DRBG", "havlo_bitsliced", 4096, CtrDrbgHavloBitsliced},
#if HAVLO_BENCH_PEERS
    {"CTR_DRBG", "openssl", 32, CtrDrbgOpenssl},
    {"CTR_DRBG", "openssl", 4096, CtrDrbgOpenssl},
#endif
};

std::string NameOf(const Benchmark &b) {
  return std::string(b.algorithm) + "/" + b.who + "/" + std::to_string(b.bytes);
}

// Seconds per operation: the run count is raised until one run lasts
// minTime, then that many are timed repetitions times; the fastest counts.
double SecondsPerOperation(const Benchmark &b, int repetitions, double minTime) {
  int64_t iterations = 1;
  for (;;) {
    double seconds = b.body(iterations, b.bytes);
    if (seconds >= minTime) break;
    double scale = seconds > 0 ? 1.2 * minTime / seconds : 10;
    iterations = (int64_t)((double)iterations * std::min(10.0, std::max(2.0, scale)));
  }
  double fastest = b.body(iterations, b.bytes);
  for (int r = 1; r < repetitions; r++) fastest = std::min(fastest, b.body(iterations, b.bytes));
  return fastest / (double)iterations;
}

const char *BuildName() {
#if defined(_WIN32) && defined(__SSE2__)
  return "Windows build, i686 with SSE2";
#elif defined(_WIN32)
  return "Windows build, i686 without SSE2";
#elif defined(__x86_64__)
  return "host build, x86-64";
#else
  return "host build";
#endif
}

// Takes --name=value for name; returns value or null.
const char *Option(const char *arg, const char *name) {
  size_t n = strlen(name);
  if (strncmp(arg, name, n) == 0 && arg[n] == '=') return arg + n + 1;
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  std::regex filter(".");
  int repetitions = 5;
  double minTime = 0.2;
  for (int i = 1; i < argc; i++) {
    const char *value;
    if ((value = Option(argv[i], "--filter")) != nullptr) {
      filter = std::regex(value);
    } else if ((value = Option(argv[i], "--repetitions")) != nullptr && atoi(value) > 0) {
      repetitions = atoi(value);
    } else if ((value = Option(argv[i], "--min-time")) != nullptr && atof(value) > 0) {
      minTime = atof(value);
    } else {
      fprintf(stderr, "usage: crypto_bench [--filter=REGEX] [--repetitions=N] "
                      "[--min-time=SECONDS]\n");
      return 2;
    }
  }

  printf("%s; wall time, fastest of %d runs of at least %.2f s\n", BuildName(), repetitions,
         minTime);
  printf("CTR_DRBG/havlo uses %s\n", Aes256UsesProcessorInstructions()
                                        ? "the processor's AES instructions"
                                        : "the bitsliced AES (the processor has no AES instructions)");
  printf("%-36s %12s %12s\n", "benchmark", "ns/op", "MB/s");
  // Seconds per operation by "ALGORITHM/BYTES", then by implementation.
  std::map<std::string, std::map<std::string, double>> seconds;
  for (const Benchmark &b : kBenchmarks) {
    std::string name = NameOf(b);
    if (!std::regex_search(name, filter)) continue;
    double s = SecondsPerOperation(b, repetitions, minTime);
    printf("%-36s %12.1f %12.1f\n", name.c_str(), s * 1e9, (double)b.bytes / s / 1e6);
    fflush(stdout);
    seconds[std::string(b.algorithm) + "/" + std::to_string(b.bytes)][b.who] = s;
  }

#if HAVLO_BENCH_PEERS
  const char *caps = getenv("OPENSSL_ia32cap");
  printf("\nThroughput of havlo against its peers (OPENSSL_ia32cap=%s):\n",
         caps ? caps : "unset");
  for (const auto &entry : seconds) {
    auto havlo = entry.second.find("havlo");
    if (havlo == entry.second.end()) continue;
    for (const auto &peer : entry.second) {
      if (peer.first == "havlo") continue;
      printf("  %-22s havlo / %-20s %6.2fx\n", entry.first.c_str(), peer.first.c_str(),
             peer.second / havlo->second);
    }
  }
#endif
  return 0;
}
