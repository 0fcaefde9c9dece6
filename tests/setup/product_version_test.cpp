// How setup reads and orders the product's versions.
#include <gtest/gtest.h>

#include "setup/product_version.h"

// Parses version texts into one number, checks which forms are refused, and compares the numbers
// to prove the order. Each ascending version is also formatted back and must give the same text.
TEST(ProductVersion, ReadsFourPartsAndOrdersThemMajorFirst) {
  struct VersionCase {
    const char *text;
    int parsed;
  };
  // 65535 is the largest part accepted and 65536 is refused; so is "000001", although its value is
  // small.
  const VersionCase cases[] = {
      {"1.1.0.0", 1},   {"0.0.0.0", 1},    {"65535.65535.65535.65535", 1},
      {"", 0},          {"1.1.0", 0},      {"1.1.0.0.0", 0},
      {"1.1.0.65536", 0}, {"1.1.0.000001", 0}, {"1..0.0", 0},
      {"1.1.0.0 ", 0},  {"v1.1.0.0", 0},   {"1.1.0.-1", 0},
  };
  for (const VersionCase &c : cases) {
    unsigned long long version = 0;
    EXPECT_EQ(ParseProductVersion(c.text, &version), c.parsed) << c.text;
  }
  // Ordered as numbers part by part, not as texts: 1.10 is after 1.9.
  const char *const ascending[] = {"0.9.9.9", "1.0.0.1", "1.1.0.0", "1.1.0.1", "1.9.0.0",
                                   "1.10.0.0", "9.0.0.0"};
  unsigned long long previous = 0;
  for (const char *text : ascending) {
    unsigned long long version = 0;
    ASSERT_TRUE(ParseProductVersion(text, &version)) << text;
    EXPECT_GT(version, previous) << text;
    previous = version;
    char back[PRODUCT_VERSION_TEXT_CAPACITY];
    FormatProductVersion(version, back);
    EXPECT_STREQ(back, text);
  }
  unsigned long long version = 0;
  ASSERT_TRUE(ParseProductVersion("1.2.3.4", &version));
  // Each argument packs two 16-bit parts, the higher first: 0x00010002 is 1.2 and 0x00030004 is
  // 3.4.
  EXPECT_EQ(ProductVersionOf(0x00010002UL, 0x00030004UL), version);
}
