// Line-break repair; no Windows header, so the host tree can test it too.
#include "setup/line_breaks.h"

#include <string.h>

/* see line_breaks.h */
size_t CountBareLineFeeds(const char *text) {
  size_t count = 0;
  for (size_t i = 0; text[i] != 0; i++) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) count++;
  }
  return count;
}

/* see line_breaks.h */
void ExpandBareLineFeeds(char *text, size_t bareLineFeeds) {
  size_t from = strlen(text);
  size_t to = from + bareLineFeeds;
  text[to] = 0;
  // Every byte moves right by the number of bare line feeds before it;
  // walking down, that number is what is left of bareLineFeeds.
  while (from > 0 && to > from) {
    from--;
    char c = text[from];
    text[--to] = c;
    if (c == '\n' && (from == 0 || text[from - 1] != '\r')) text[--to] = '\r';
  }
}
