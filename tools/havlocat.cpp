// havlocat [--hex] [--timeout SECONDS] COUNT
// Writes COUNT random bytes from the havlo service to standard output,
// raw (binary mode) or as lower-case hex on one line. On failure: one line
// on standard error saying what is wrong and what to do, exit status 1.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/havlo.h"

namespace {

const unsigned long kDefaultTimeoutSeconds = 10;

int Usage(const char *problem) {
  fprintf(stderr, "havlocat: %s; usage: havlocat [--hex] [--timeout SECONDS] COUNT\n", problem);
  return 1;
}

// A decimal number from 0 to max, the whole text; 0 (failure) otherwise.
int ParseNumber(const char *text, unsigned long max, unsigned long *value) {
  if (*text == '\0') return 0;
  unsigned long long v = 0;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (unsigned)(*p - '0');
    if (v > max) return 0;
  }
  *value = (unsigned long)v;
  return 1;
}

const char *Advice(int result) {
  switch (result) {
    case HAVLO_E_NOT_RUNNING: return "install it with setup.exe or start it with \"sc start havlo\"";
    case HAVLO_E_TIMEOUT: return "try again, or give a longer --timeout";
    default: return "see the system's error code";
  }
}

}  // namespace

int main(int argc, char **argv) {
  int hex = 0;
  unsigned long timeoutSeconds = kDefaultTimeoutSeconds;
  const char *countText = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--hex") == 0) {
      hex = 1;
    } else if (strcmp(argv[i], "--timeout") == 0) {
      if (++i == argc || !ParseNumber(argv[i], 0xFFFFFFFFul / 1000, &timeoutSeconds)) {
        return Usage("--timeout wants a number of seconds");
      }
    } else if (countText == nullptr) {
      countText = argv[i];
    } else {
      return Usage("too many arguments");
    }
  }
  unsigned long count = 0;
  if (countText == nullptr || !ParseNumber(countText, HAVLO_MAX_BYTES, &count)) {
    return Usage("COUNT must be a number of bytes");
  }
  unsigned char *bytes = (unsigned char *)malloc(count ? count : 1);
  if (bytes == nullptr) {
    fprintf(stderr, "havlocat: no memory for %lu bytes; ask for fewer\n", count);
    return 1;
  }
  int result = HavloRandomBytes(bytes, count, timeoutSeconds * 1000);
  if (result != HAVLO_OK) {
    fprintf(stderr, "havlocat: %s; %s\n", HavloResultText(result), Advice(result));
    free(bytes);
    return 1;
  }
  if (hex) {
    for (unsigned long i = 0; i < count; i++) printf("%02x", bytes[i]);
    printf("\n");
  } else {
    _setmode(_fileno(stdout), _O_BINARY);
    fwrite(bytes, 1, count, stdout);
  }
  int failed = fflush(stdout) != 0 || ferror(stdout);
  free(bytes);
  if (failed) {
    fprintf(stderr, "havlocat: cannot write to standard output\n");
    return 1;
  }
  return 0;
}
