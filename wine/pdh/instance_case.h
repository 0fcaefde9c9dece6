// How the layer tells instance names apart: as PDH does, without regard to
// case, so that "svchost" and "SVCHOST" are one name and the second is its
// "#1". Written from Microsoft's documentation rather than shared with the
// counter source, so that the source's own rule is checked against it:
// - "CompareStringOrdinal function (stringapiset.h)": with bIgnoreCase
//   TRUE, two strings are compared as if both were mapped to upper case
//   with the operating system's uppercase table, one character for one, no
//   locale and no linguistic rule ("ß" is not "SS");
// - "Working with Strings" / "Conventions for Function Prototypes": an
//   ANSI form such as PdhAddCounterA takes its strings to UTF-16 through
//   the system's ANSI code page and calls the Unicode form.
// Names are taken one byte for one character, as in the single-byte code
// pages of the prefixes this layer serves.
#ifndef HAVLO_WINE_PDH_INSTANCE_CASE_H
#define HAVLO_WINE_PDH_INSTANCE_CASE_H

// 1 when PDH takes the two names for one, else 0.
int InstanceCaseEqual(const char* a, const char* b);

// A hash of the name that names taken for one share.
unsigned InstanceCaseHash(const char* name);

#endif
