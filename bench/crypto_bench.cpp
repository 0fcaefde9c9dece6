// Throughput of havlo's SHA-1, AES-128 and UMAC-64 beside OpenSSL and
// nettle, in one run. Benchmarks are named ALGORITHM/IMPLEMENTATION/BYTES;
// at the end every havlo benchmark is set against each peer of the same
// algorithm and size, as a throughput ratio (above 1: havlo is faster).
#include <benchmark/benchmark.h>
#include <nettle/umac.h>
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/sha1.h"
#include "crypto/umac.h"

namespace {

std::vector<unsigned char> Message(size_t n) {
  std::vector<unsigned char> m(n);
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

/* ---- SHA-1 --------------------------------------------------------------- */

void Sha1Havlo(benchmark::State &state) {
  auto m = Message((size_t)state.range(0));
  unsigned char digest[20];
  for (auto _ : state) {
    Sha1Context c;
    Sha1Init(&c);
    Sha1Update(&c, m.data(), (int32_t)m.size());
    Sha1Final(digest, &c);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void Sha1Openssl(benchmark::State &state) {
  auto m = Message((size_t)state.range(0));
  unsigned char digest[20];
  for (auto _ : state) {
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, m.data(), m.size());
    SHA1_Final(digest, &c);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

/* ---- AES-128, one block at a time over a 4 KiB buffer -------------------- */

const int kAesBytes = 4096;

void AesHavlo(benchmark::State &state) {
  auto m = Message(kAesBytes);
  std::vector<unsigned char> out(kAesBytes);
  AesKeySchedule schedule;
  AesExpandKey(kKey, &schedule);
  for (auto _ : state) {
    for (int i = 0; i < kAesBytes; i += 16) AesEncryptBlock(&m[i], &out[i], &schedule);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kAesBytes);
}

void AesOpensslTable(benchmark::State &state) {
  auto m = Message(kAesBytes);
  std::vector<unsigned char> out(kAesBytes);
  AES_KEY key;
  AES_set_encrypt_key(kKey, 128, &key);
  for (auto _ : state) {
    for (int i = 0; i < kAesBytes; i += 16) AES_encrypt(&m[i], &out[i], &key);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kAesBytes);
}

// For information only: OpenSSL's ECB through EVP, which uses AES-NI
// unless OPENSSL_ia32cap masks it.
void AesOpensslEcb(benchmark::State &state) {
  auto m = Message(kAesBytes);
  std::vector<unsigned char> out(kAesBytes + 16);
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  int n = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(c, out.data(), &n, m.data(), kAesBytes);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed((int64_t)state.iterations() * kAesBytes);
}

/* ---- UMAC-64: one tag per message, the nonce advancing by one ----------- */

// nettle's umac64_digest advances its nonce as a big-endian counter; the
// havlo side does the same, so both pay one AES block per two tags.
void IncrementNonce(unsigned char *nonce) {
  for (int i = 7; i >= 0 && ++nonce[i] == 0; i--) {
  }
}

void UmacHavlo(benchmark::State &state) {
  auto m = Message((size_t)state.range(0));
  UmacContext *c = UmacCreate(kKey);
  unsigned char nonce[8] = {0};
  unsigned char tag[8];
  for (auto _ : state) {
    UmacUpdate(c, m.data(), (int32_t)m.size());
    UmacFinal(c, tag, nonce);
    IncrementNonce(nonce);
    benchmark::DoNotOptimize(tag);
  }
  UmacDelete(c);
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

void UmacNettle(benchmark::State &state) {
  auto m = Message((size_t)state.range(0));
  struct umac64_ctx c;
  umac64_set_key(&c, kKey);
  unsigned char nonce[8] = {0};
  umac64_set_nonce(&c, sizeof nonce, nonce);
  unsigned char tag[8];
  for (auto _ : state) {
    umac64_update(&c, m.size(), m.data());
    umac64_digest(&c, sizeof tag, tag);
    benchmark::DoNotOptimize(tag);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

BENCHMARK(Sha1Havlo)->Name("SHA1/havlo")->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(Sha1Openssl)->Name("SHA1/openssl")->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(AesHavlo)->Name("AES128/havlo/4096");
BENCHMARK(AesOpensslTable)->Name("AES128/openssl_AES_encrypt/4096");
BENCHMARK(AesOpensslEcb)->Name("AES128/openssl_evp_ecb/4096");
BENCHMARK(UmacHavlo)->Name("UMAC64/havlo")->Arg(8)->Arg(1024)->Arg(65536);
BENCHMARK(UmacNettle)->Name("UMAC64/nettle")->Arg(8)->Arg(1024)->Arg(65536);

// Prints the usual table, then one ratio line per havlo benchmark and peer.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      // With repetitions only the medians count; without, the single run.
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.str();
      size_t first = name.find('/');
      size_t second = name.find('/', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      std::string algorithm = name.substr(0, first);
      std::string who = name.substr(first + 1, second - first - 1);
      std::string size = name.substr(second + 1);
      double &slot = seconds_[algorithm + "/" + size][who];
      if (median || slot == 0) slot = run.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const char *caps = getenv("OPENSSL_ia32cap");
    printf("\nThroughput of havlo against its peers (OPENSSL_ia32cap=%s):\n",
           caps ? caps : "unset");
    for (const auto &entry : seconds_) {
      auto havlo = entry.second.find("havlo");
      if (havlo == entry.second.end()) continue;
      for (const auto &peer : entry.second) {
        if (peer.first == "havlo") continue;
        printf("  %-16s havlo / %-20s %6.2fx\n", entry.first.c_str(), peer.first.c_str(),
               peer.second / havlo->second);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> seconds_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
