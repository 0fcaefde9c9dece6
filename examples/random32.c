/* random32: asks the havlo service for 32 random bytes and prints them in
 * hex on one line. Copy it as the start of a program of your own; README
 * shows how to build it for x86 and x64, with Visual Studio and with
 * MinGW. It prints through WriteFile and uses no C runtime function, so
 * that it also builds with a bare toolchain (no Windows SDK, no C runtime
 * library); with the SDK at hand it takes the declarations from
 * windows.h. */
#if defined(__has_include)
#if __has_include(<windows.h>)
#define RANDOM32_HAVE_WINDOWS_H
#endif
#endif

#include "havlo.h"

#ifdef RANDOM32_HAVE_WINDOWS_H
#include <windows.h>
#else
/* The two calls of kernel32 that the example makes. HAVLO_CALL is the
 * platform's convention, as WINAPI is. */
typedef void *HANDLE;
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define STD_ERROR_HANDLE ((unsigned long)-12)
__declspec(dllimport) HANDLE HAVLO_CALL GetStdHandle(unsigned long which);
__declspec(dllimport) int HAVLO_CALL WriteFile(HANDLE file, const void *bytes,
                                               unsigned long count, unsigned long *written,
                                               void *overlapped);
#endif

static void WriteText(unsigned long which, const char *text) {
  unsigned long length = 0, written = 0;
  while (text[length] != 0) length++;
  WriteFile(GetStdHandle(which), text, length, &written, 0);
}

int main(void) {
  static const char digits[] = "0123456789abcdef";
  unsigned char bytes[32];
  char line[2 * sizeof bytes + 2];
  unsigned int i;
  /* Waits at most a minute: right after its start the service gathers
   * for a few seconds before its first bytes. */
  int result = HavloRandomBytes(bytes, sizeof bytes, 60000);
  if (result != HAVLO_OK) {
    WriteText(STD_ERROR_HANDLE, "random32: ");
    WriteText(STD_ERROR_HANDLE, HavloResultText(result));
    WriteText(STD_ERROR_HANDLE, "\n");
    return 1;
  }
  for (i = 0; i < sizeof bytes; i++) {
    line[2 * i] = digits[bytes[i] >> 4];
    line[2 * i + 1] = digits[bytes[i] & 15];
  }
  line[2 * sizeof bytes] = '\n';
  line[2 * sizeof bytes + 1] = 0;
  WriteText(STD_OUTPUT_HANDLE, line);
  return 0;
}
