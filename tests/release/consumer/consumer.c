/* Prints the client library's text for "service not running" and its own
 * pointer size: proof that it was linked against the import library of its
 * processor and that the DLL's export resolves when it loads. */
#include <stdio.h>

#include "havlo.h"

int main(void) {
  printf("%u-bit: %s\n", (unsigned)(8 * sizeof(void *)), HavloResultText(HAVLO_E_NOT_RUNNING));
  return 0;
}
