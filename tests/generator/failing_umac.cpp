// UMAC-64 whose UmacCreate can be made to fail, for the generator's
// out-of-memory paths: the real code, with the public UmacCreate in front.
#define UmacCreate RealUmacCreate
#include "crypto/umac.cpp"
#undef UmacCreate

#include "failing_umac.h"

int UmacCreateFailures = 0;

UmacContext *UmacCreate(const unsigned char *key) {
  if (UmacCreateFailures > 0) {
    UmacCreateFailures--;
    return nullptr;
  }
  return RealUmacCreate(key);
}
