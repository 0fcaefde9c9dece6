// havlocat [--fast] [--hex] [--timeout SECONDS] COUNT
// havlocat --version
// Writes COUNT random bytes from the havlo service to standard output,
// raw (binary mode) or as lower-case hex on one line. With --fast they
// come from the client library's generator that the service seeds
// (HavloSeededRandomBytes), in calls of kFastCallBytes written as they
// come, so that any count can be piped. On failure: one line on standard
// error saying what is wrong and what to do (with the system's error code
// when a system call failed), exit status 1.
//
// Without --timeout it waits long enough for a service that has just
// started and makes its bytes at a fraction of what the gatherer can:
// HAVLOCAT_START_SECONDS, plus one second for every
// HAVLOCAT_ASSUMED_BYTES_PER_SECOND bytes asked of the service (with
// --fast, the generator's seed).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "client/havlo.h"
#include "havlo_version.h"

namespace {

// The first bytes after a start wait for the counters' enumeration and the
// first seeding.
#define HAVLOCAT_START_SECONDS 30
// Well under the rate the generator keeps up while a client drains it,
// which the credit the machine's counters honestly carry bounds (under
// Wine few of them earn any): the default time-out is a bound, not a
// forecast.
#define HAVLOCAT_ASSUMED_BYTES_PER_SECOND 1

const unsigned long kMaxTimeoutSeconds = 0xFFFFFFFEul / 1000;
// One call of --fast.
const unsigned long kFastCallBytes = 4096;
// The most --fast writes: a count that no pipe's reader will outlast.
const unsigned long long kFastMaxBytes = 0xFFFFFFFFFFFFFFFFull / 2;

#define HAVLOCAT_USAGE "usage: havlocat [--fast] [--hex] [--timeout SECONDS] COUNT"

int Usage(const char *problem, const char *what) {
  fprintf(stderr, "havlocat: %s%s; " HAVLOCAT_USAGE "\n", problem, what);
  return 1;
}

// --help, or /? as Windows tools take it: the usage on standard output.
int Help(void) {
  printf(HAVLOCAT_USAGE "\n"
         "Writes COUNT random bytes from the havlo service to standard output, raw\n"
         "or with --hex as lower-case hex on one line. --fast takes them from the\n"
         "client library's generator that the service seeds, for counts of\n"
         "megabytes and more. --timeout gives up after SECONDS (default: %d s plus\n"
         "one second for every %d bytes asked of the service).\n"
         "--version prints the version of HAVLO it belongs to.\n",
         HAVLOCAT_START_SECONDS, HAVLOCAT_ASSUMED_BYTES_PER_SECOND);
  return fflush(stdout) == 0 ? 0 : 1;
}

// --version: the program, the product and the build's version on one line.
int Version(void) {
  printf("havlocat (" HAVLO_PRODUCT_NAME ") " HAVLO_VERSION_STRING "\n");
  return fflush(stdout) == 0 ? 0 : 1;
}

unsigned long DefaultTimeoutSeconds(unsigned long count) {
  unsigned long long seconds =
      HAVLOCAT_START_SECONDS + ((unsigned long long)count + HAVLOCAT_ASSUMED_BYTES_PER_SECOND - 1) /
                                   HAVLOCAT_ASSUMED_BYTES_PER_SECOND;
  return seconds > kMaxTimeoutSeconds ? kMaxTimeoutSeconds : (unsigned long)seconds;
}

// A decimal number from 0 to max, the whole text; 0 (failure) otherwise.
int ParseNumber(const char *text, unsigned long long max, unsigned long long *value) {
  if (*text == '\0') return 0;
  unsigned long long v = 0;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (unsigned)(*p - '0');
    if (v > max) return 0;
  }
  *value = v;
  return 1;
}

const char *Advice(int result) {
  switch (result) {
    case HAVLO_E_NOT_RUNNING: return "install it with setup.exe or start it with \"sc start havlo\"";
    case HAVLO_E_TIMEOUT: return "try again, or give a longer --timeout";
    default: return "look the code up in the system's error messages";
  }
}

// The failed call's line on standard error; exit status 1.
int Failure(int result) {
  DWORD code = GetLastError();
  if (result == HAVLO_E_SYSTEM) {
    fprintf(stderr, "havlocat: %s (system error %lu); %s\n", HavloResultText(result),
            (unsigned long)code, Advice(result));
  } else {
    fprintf(stderr, "havlocat: %s; %s\n", HavloResultText(result), Advice(result));
  }
  return 1;
}

// Writes bytes to standard output, raw or as hex digits; 1 when they went out.
int Emit(const unsigned char *bytes, unsigned long count, int hex) {
  if (!hex) return fwrite(bytes, 1, count, stdout) == count;
  static const char kDigits[] = "0123456789abcdef";
  char text[2 * kFastCallBytes];
  for (unsigned long done = 0; done < count;) {
    unsigned long piece = count - done < kFastCallBytes ? count - done : kFastCallBytes;
    for (unsigned long i = 0; i < piece; i++) {
      text[2 * i] = kDigits[bytes[done + i] >> 4];
      text[2 * i + 1] = kDigits[bytes[done + i] & 15];
    }
    if (fwrite(text, 1, 2 * piece, stdout) != 2 * piece) return 0;
    done += piece;
  }
  return 1;
}

// The end of the output: the hex line's end, everything flushed.
int Finish(int hex) {
  if (hex) printf("\n");
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "havlocat: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

// COUNT bytes from the service in one call.
int ServiceBytes(unsigned long count, int hex, unsigned long timeoutMs) {
  unsigned char *bytes = (unsigned char *)malloc(count ? count : 1);
  if (bytes == nullptr) {
    fprintf(stderr, "havlocat: no memory for %lu bytes; ask for fewer\n", count);
    return 1;
  }
  int result = HavloRandomBytes(bytes, count, timeoutMs);
  if (result != HAVLO_OK) {
    free(bytes);
    return Failure(result);
  }
  // A failed write leaves the stream's error set for Finish.
  Emit(bytes, count, hex);
  free(bytes);
  return Finish(hex);
}

// COUNT bytes of the seeded generator, kFastCallBytes a call.
int FastBytes(unsigned long long count, int hex, unsigned long timeoutMs) {
  unsigned char bytes[kFastCallBytes];
  for (unsigned long long done = 0; done < count;) {
    unsigned long piece = count - done < kFastCallBytes ? (unsigned long)(count - done) : kFastCallBytes;
    int result = HavloSeededRandomBytes(bytes, piece, timeoutMs);
    if (result != HAVLO_OK) return Failure(result);
    if (!Emit(bytes, piece, hex)) break;
    done += piece;
  }
  return Finish(hex);
}

}  // namespace

int main(int argc, char **argv) {
  int hex = 0;
  int fast = 0;
  int timeoutGiven = 0;
  unsigned long long timeoutSeconds = 0;
  const char *countText = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "/?") == 0) {
      return Help();
    } else if (strcmp(argv[i], "--version") == 0) {
      return Version();
    } else if (strcmp(argv[i], "--hex") == 0) {
      hex = 1;
    } else if (strcmp(argv[i], "--fast") == 0) {
      fast = 1;
    } else if (strcmp(argv[i], "--timeout") == 0) {
      if (++i == argc || !ParseNumber(argv[i], kMaxTimeoutSeconds, &timeoutSeconds)) {
        return Usage("--timeout wants a number of seconds", "");
      }
      timeoutGiven = 1;
    } else if (argv[i][0] == '-') {
      return Usage("unknown option ", argv[i]);
    } else if (countText == nullptr) {
      countText = argv[i];
    } else {
      return Usage("too many arguments", "");
    }
  }
  unsigned long long count = 0;
  if (countText == nullptr ||
      !ParseNumber(countText, fast ? kFastMaxBytes : HAVLO_MAX_BYTES, &count)) {
    return Usage("COUNT must be a number of bytes", "");
  }
  if (!timeoutGiven) timeoutSeconds = DefaultTimeoutSeconds(fast ? HAVLO_SEED_BYTES : (unsigned long)count);
  if (!hex) _setmode(_fileno(stdout), _O_BINARY);
  unsigned long timeoutMs = (unsigned long)timeoutSeconds * 1000;
  return fast ? FastBytes(count, hex, timeoutMs) : ServiceBytes((unsigned long)count, hex, timeoutMs);
}
