/* see observed_pause.h */
#include "observed_pause.h"

namespace {

volatile LONG UnderWay = 0;

}  // namespace

DWORD WINAPI GathererWait(DWORD count, const HANDLE *handles, BOOL all, DWORD milliseconds) {
  InterlockedIncrement(&UnderWay);
  DWORD result = WaitForMultipleObjects(count, handles, all, milliseconds);
  InterlockedDecrement(&UnderWay);
  return result;
}

// Exchanging 0 for 0 never changes the count; it only reads it atomically, so any thread may call
// this during a wait.
LONG GathererWaitsUnderWay(void) { return InterlockedCompareExchange(&UnderWay, 0, 0); }
