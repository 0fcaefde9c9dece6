// OpenSSL's CTR-DRBG (EVP_RAND "CTR-DRBG", AES-256-CTR, no derivation
// function) as the reference for the generator's tests: its entropy input
// comes from OpenSSL's test seed source ("TEST-RAND"), which hands out
// exactly the bytes set before each instantiate and reseed. Automatic
// reseeding (by request count and by time) is off, so that the two
// generators see the same calls.
#ifndef HAVLO_TESTS_CRYPTO_OPENSSL_CTR_DRBG_H
#define HAVLO_TESTS_CRYPTO_OPENSSL_CTR_DRBG_H

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <vector>

struct OpensslCtrDrbg {
  EVP_RAND_CTX *seedSource = nullptr;
  EVP_RAND_CTX *drbg = nullptr;
};

inline void OpensslCtrDrbgFree(OpensslCtrDrbg *reference) {
  EVP_RAND_CTX_free(reference->drbg);
  EVP_RAND_CTX_free(reference->seedSource);
  reference->drbg = nullptr;
  reference->seedSource = nullptr;
}

// Sets the bytes the next instantiate or reseed takes as entropy input.
inline bool OpensslCtrDrbgSetEntropy(OpensslCtrDrbg *reference, const unsigned char *entropy,
                                     size_t bytes) {
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, (void *)entropy, bytes),
      OSSL_PARAM_construct_end()};
  return EVP_RAND_CTX_set_params(reference->seedSource, params) == 1;
}

// Creates both contexts and instantiates the generator at strength 256
// with entropy (48 bytes) and the personalization string. false on any
// failure of OpenSSL's.
inline bool OpensslCtrDrbgInstantiate(OpensslCtrDrbg *reference, const unsigned char *entropy,
                                      const unsigned char *personalization,
                                      size_t personalizationBytes) {
  unsigned int strength = 256;
  EVP_RAND *testRand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
  EVP_RAND *ctrDrbg = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
  bool ok = testRand != nullptr && ctrDrbg != nullptr;
  if (ok) {
    reference->seedSource = EVP_RAND_CTX_new(testRand, nullptr);
    ok = reference->seedSource != nullptr;
  }
  if (ok) {
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
                           OSSL_PARAM_construct_end()};
    ok = EVP_RAND_CTX_set_params(reference->seedSource, params) == 1 &&
         EVP_RAND_instantiate(reference->seedSource, strength, 0, nullptr, 0, nullptr) == 1;
  }
  if (ok) {
    reference->drbg = EVP_RAND_CTX_new(ctrDrbg, reference->seedSource);
    ok = reference->drbg != nullptr;
  }
  // OpenSSL puts a personalization string of its own in place of a null
  // one; an empty one it takes as given.
  static const unsigned char empty = 0;
  if (personalization == nullptr) personalization = &empty;
  if (ok) {
    char cipher[] = "AES-256-CTR";
    int useDf = 0;
    unsigned int reseedRequests = 0;
    time_t reseedSeconds = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, cipher, 0),
        OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &useDf),
        OSSL_PARAM_construct_uint(OSSL_DRBG_PARAM_RESEED_REQUESTS, &reseedRequests),
        OSSL_PARAM_construct_time_t(OSSL_DRBG_PARAM_RESEED_TIME_INTERVAL, &reseedSeconds),
        OSSL_PARAM_construct_end()};
    ok = EVP_RAND_CTX_set_params(reference->drbg, params) == 1 &&
         OpensslCtrDrbgSetEntropy(reference, entropy, 48) &&
         EVP_RAND_instantiate(reference->drbg, strength, 0, personalization, personalizationBytes,
                              nullptr) == 1;
  }
  EVP_RAND_free(testRand);
  EVP_RAND_free(ctrDrbg);
  return ok;
}

inline bool OpensslCtrDrbgReseed(OpensslCtrDrbg *reference, const unsigned char *entropy,
                                 const unsigned char *additional, size_t additionalBytes) {
  return OpensslCtrDrbgSetEntropy(reference, entropy, 48) &&
         EVP_RAND_reseed(reference->drbg, 0, nullptr, 0, additional, additionalBytes) == 1;
}

inline bool OpensslCtrDrbgGenerate(OpensslCtrDrbg *reference, unsigned char *out, size_t count,
                                   const unsigned char *additional, size_t additionalBytes) {
  return EVP_RAND_generate(reference->drbg, out, count, 256, 0, additional, additionalBytes) == 1;
}

#endif
