// The line-break repair of the licence text, in buffers of exactly the
// promised size (the host tree runs this under AddressSanitizer), against
// the rule written plainly.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "setup/line_breaks.h"

namespace {

std::string Plainly(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string Expanded(const std::string &text) {
  size_t bare = CountBareLineFeeds(text.c_str());
  std::vector<char> buffer(text.size() + bare + 1);
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  ExpandBareLineFeeds(buffer.data(), bare);
  return std::string(buffer.data());
}

TEST(LineBreaks, BareLineFeedsGetACarriageReturn) {
  const char *const texts[] = {"", "plain", "\n", "\n\n", "\r\n", "\r", "\r\r\n", "a\nb\r\nc\rd\n",
                               "\n\r\n\n", "end\n"};
  for (const char *text : texts) EXPECT_EQ(Expanded(text), Plainly(text)) << text;
}

TEST(LineBreaks, RandomTextsOfLineBreaks) {
  std::mt19937 rng(20261222);
  const char alphabet[] = {'\n', '\r', 'x'};
  for (int round = 0; round < 2000; round++) {
    std::string text(rng() % 40, 'x');
    for (char &c : text) c = alphabet[rng() % 3];
    EXPECT_EQ(Expanded(text), Plainly(text)) << round;
  }
}

}  // namespace
