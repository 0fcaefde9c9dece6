// The product's version as setup compares it: "major.minor.patch.build",
// each part 0 to 65535, as the uninstall record's DisplayVersion and the
// version resources write it. Platform-free, so that both trees test it.
#ifndef HAVLO_SETUP_PRODUCT_VERSION_H
#define HAVLO_SETUP_PRODUCT_VERSION_H

// Room for a version's text and its terminator.
#define PRODUCT_VERSION_TEXT_CAPACITY 24

// Reads text, exactly four decimal parts of 0 to 65535 separated by dots,
// into *version, ordered as the versions are: major first. Returns 1, or 0
// for any other text (*version then unspecified).
int ParseProductVersion(const char *text, unsigned long long *version);

// The version as four 16-bit parts, major in the highest: what a version
// resource's two 32-bit halves (most significant first) make.
unsigned long long ProductVersionOf(unsigned long high, unsigned long low);

// Writes version as "major.minor.patch.build" into out
// (PRODUCT_VERSION_TEXT_CAPACITY).
void FormatProductVersion(unsigned long long version, char *out);

#endif
