/* Prints the client library's text for "service not running", the result
 * of a seeded call of no bytes (which asks nothing) and its own pointer
 * size: proof that it was linked against the import library of its
 * processor and that the DLL's exports resolve when it loads. */
#include <stdio.h>

#include "havlo.h"

int main(void) {
  printf("%u-bit: %s; %s\n", (unsigned)(8 * sizeof(void *)), HavloResultText(HAVLO_E_NOT_RUNNING),
         HavloResultText(HavloSeededRandomBytes(0, 0, 0)));
  return 0;
}
