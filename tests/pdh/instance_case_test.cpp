// The counter source and the performance-data layer each have their own
// rule for when two instance names are one; a source that disagreed with
// PDH would read a counter of the wrong instance, and a layer that shared
// the source's rule would agree with it even where both are wrong. These
// tests hold the two rules against each other and against case pairs of
// the Windows ANSI code page 1252, where a rule that folds only 'a' to 'z'
// would differ.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "generator/instance_names.h"
#include "wine/pdh/instance_case.h"

namespace {

bool SourceTakesForOne(const std::string& a, const std::string& b) {
  return InstanceNameCompare(a.c_str(), b.c_str()) == 0;
}

bool LayerTakesForOne(const std::string& a, const std::string& b) {
  return InstanceCaseEqual(a.c_str(), b.c_str()) == 1;
}

TEST(InstanceCase, SourceAndLayerAgreeOnEveryPairOfCharacters) {
  int equalPairs = 0;
  for (int i = 1; i < 256; i++) {
    for (int j = 1; j < 256; j++) {
      std::string a(1, (char)i), b(1, (char)j);
      bool layer = LayerTakesForOne(a, b);
      ASSERT_EQ(SourceTakesForOne(a, b), layer) << "characters 0x" << std::hex << i << " 0x" << j;
      if (layer) {
        equalPairs++;
        ASSERT_EQ(InstanceCaseHash(a.c_str()), InstanceCaseHash(b.c_str()))
            << "characters 0x" << std::hex << i << " 0x" << j;
      }
    }
  }
  // Each character with itself, and each of the 26 ASCII letters with its
  // other case in both orders at the least: the loop did compare pairs
  // that are one name.
  EXPECT_GE(equalPairs, 255 + 2 * 26);
}

TEST(InstanceCase, BothRulesFollowTheCasePairsOfTheCodePage) {
  ASSERT_EQ(1252u, GetACP()) << "the cases below are written in code page 1252";
  struct Case {
    const char* a;
    const char* b;
    bool one;
  } cases[] = {
      {"svchost", "SVCHOST", true},
      {"svchost/0", "SvcHost/0", true},
      {"svchost", "svchost1", false},  // a prefix is another name
      {"", "", true},
      {"\xE9t\xE9", "\xC9T\xC9", true},  // é, É
      {"\x9A", "\x8A", true},            // š, Š
      {"\x9C", "\x8C", true},            // œ, Œ
      {"\x9E", "\x8E", true},            // ž, Ž
      {"\xFF", "\x9F", true},            // ÿ, Ÿ: a pair far apart in the code page
      {"\xDF", "SS", false},             // ß has no one-character upper case
      {"\xB5", "M", false},              // µ stays itself in the code page
      {"\xE9", "E", false},              // no accent is dropped
      {"\xD7", "\xF7", false},           // ×, ÷: the one gap in the Latin-1 letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.one, LayerTakesForOne(c.a, c.b)) << "layer: " << c.a << " / " << c.b;
    EXPECT_EQ(c.one, SourceTakesForOne(c.a, c.b)) << "source: " << c.a << " / " << c.b;
    if (c.one) {
      EXPECT_EQ(InstanceCaseHash(c.a), InstanceCaseHash(c.b)) << c.a << " / " << c.b;
    }
  }
}

}  // namespace
