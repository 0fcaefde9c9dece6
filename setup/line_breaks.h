// Line-break repair for texts shown in a multi-line edit control, which
// breaks lines only at a carriage return followed by a line feed.
#ifndef HAVLO_SETUP_LINE_BREAKS_H
#define HAVLO_SETUP_LINE_BREAKS_H

#include <stddef.h>

// The number of line feeds in the terminated text that are bare: the first
// byte of the text, or one whose preceding byte is not a carriage return.
size_t CountBareLineFeeds(const char *text);

// Puts a carriage return before each bare line feed of the terminated text,
// in place. The buffer must have room for strlen(text) + bareLineFeeds + 1
// bytes, bareLineFeeds being CountBareLineFeeds(text). Existing CR LF pairs
// and lone carriage returns stay as they are. Runs in one pass from the end,
// so its time is linear in the length of the text.
void ExpandBareLineFeeds(char *text, size_t bareLineFeeds);

#endif
