// The shared UTF-8 decoder and the three readers built on it: lossy path
// texts, JSON strings and the Unicode character walk must agree on every
// sequence, so each ill-formed subpart is one U+FFFD for all of them.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "paths/utf8.h"
#include "util/json.h"
#include "util/unicode.h"

namespace tolvy::util {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Sequence {
  const char* name;
  std::string bytes;
  char32_t first;             // code point of the first step
  std::size_t first_length;   // bytes of the first step
  std::size_t replacements;   // ill-formed subparts in the whole text
  std::size_t code_points;    // steps in the whole text
};

const std::vector<Sequence>& sequences() {
  static const std::vector<Sequence> table = {
      // Well-formed, at the edges of each length and around the gaps.
      {"nul", std::string("\0", 1), 0x0, 1, 0, 1},
      {"last one-byte", "\x7F", 0x7F, 1, 0, 1},
      {"first two-byte", "\xC2\x80", 0x80, 2, 0, 1},
      {"last two-byte", "\xDF\xBF", 0x7FF, 2, 0, 1},
      {"first three-byte", "\xE0\xA0\x80", 0x800, 3, 0, 1},
      {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3, 0, 1},
      {"first after surrogates", "\xEE\x80\x80", 0xE000, 3, 0, 1},
      {"last three-byte", "\xEF\xBF\xBF", 0xFFFF, 3, 0, 1},
      {"first four-byte", "\xF0\x90\x80\x80", 0x10000, 4, 0, 1},
      {"drum emoji", "\xF0\x9F\xA5\x81", 0x1F941, 4, 0, 1},
      {"last scalar", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 0, 1},
      {"cyrillic word", "\xD0\x9A\xD0\xB8\xD0\xBA", 0x41A, 2, 0, 3},
      // Overlong forms: the lead byte alone is ill-formed, or the second byte is out of range.
      {"overlong two-byte C0", "\xC0\xAF", 0xFFFD, 1, 2, 2},
      {"overlong two-byte C1", "\xC1\xBF", 0xFFFD, 1, 2, 2},
      {"overlong three-byte", "\xE0\x80\xAF", 0xFFFD, 1, 3, 3},
      {"overlong three-byte high", "\xE0\x9F\xBF", 0xFFFD, 1, 3, 3},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, 4, 4},
      // Surrogates encoded directly.
      {"high surrogate", "\xED\xA0\x80", 0xFFFD, 1, 3, 3},
      {"low surrogate", "\xED\xBF\xBF", 0xFFFD, 1, 3, 3},
      // Truncated sequences: the prefix read so far is one subpart.
      {"two-byte cut at end", "\xC3", 0xFFFD, 1, 1, 1},
      {"three-byte cut at end", "\xE2\x82", 0xFFFD, 2, 1, 1},
      {"four-byte cut at end", "\xF0\x9F\x98", 0xFFFD, 3, 1, 1},
      {"three-byte cut before ascii", "\xE2\x82" "A", 0xFFFD, 2, 1, 2},
      {"four-byte cut before a lead", "\xF0\x9F\xC3\xA9", 0xFFFD, 2, 1, 2},
      {"lead then lead", "\xC3\xC3\xA9", 0xFFFD, 1, 1, 2},
      // Out of range.
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, 4, 4},
      {"F5 lead", "\xF5\x80\x80\x80", 0xFFFD, 1, 4, 4},
      {"FF byte", "\xFF", 0xFFFD, 1, 1, 1},
      {"stray continuation", "\x80", 0xFFFD, 1, 1, 1},
      {"two continuations", "\x80\xBF", 0xFFFD, 1, 2, 2},
      {"mixed", "a\xE2\x82" "b\xFF", U'a', 1, 2, 4},
      // The Unicode standard's worked example of maximal subparts.
      {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", U'a', 1, 6, 10},
  };
  return table;
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(Utf8, DecodesEachSequenceAsTheStandardSays) {
  for (const auto& s : sequences()) {
    const Utf8Step step = decode_utf8(s.bytes, 0);
    EXPECT_EQ(step.code_point, s.first) << s.name;
    EXPECT_EQ(step.length, s.first_length) << s.name;
    EXPECT_EQ(step.valid, s.first != kReplacementCharacter) << s.name;
    std::size_t steps = 0;
    std::size_t invalid = 0;
    for (std::size_t pos = 0; pos < s.bytes.size(); ++steps) {
      const Utf8Step next = decode_utf8(s.bytes, pos);
      ASSERT_GE(next.length, 1u) << s.name;
      invalid += next.valid ? 0 : 1;
      pos += next.length;
    }
    EXPECT_EQ(steps, s.code_points) << s.name;
    EXPECT_EQ(invalid, s.replacements) << s.name;
  }
}

// What each reader relies on: one U+FFFD per ill-formed subpart in the lossy
// path text and the JSON string, one code point per step in the Unicode walk,
// and validity exactly when nothing was replaced.
TEST(Utf8, EveryReaderReplacesTheSameSubparts) {
  for (const auto& s : sequences()) {
    const std::string lossy = paths::to_utf8_lossy(s.bytes);
    EXPECT_EQ(count_of(lossy, R), s.replacements) << s.name;
    EXPECT_EQ(paths::is_valid_utf8(s.bytes), s.replacements == 0) << s.name;
    EXPECT_TRUE(paths::is_valid_utf8(lossy)) << s.name;
    // Control characters aside, the JSON string is the lossy text in quotes.
    const std::string json = json_string(s.bytes);
    EXPECT_EQ(count_of(json, R), s.replacements) << s.name;
    if (s.bytes.find('\0') == std::string::npos) {
      EXPECT_EQ(json, "\"" + lossy + "\"") << s.name;
    }
    EXPECT_EQ(unicode::code_point_count(s.bytes), s.code_points) << s.name;
    std::size_t pos = 0;
    std::size_t replaced = 0;
    while (pos < s.bytes.size()) replaced += unicode::next_code_point(s.bytes, pos) == kReplacementCharacter;
    EXPECT_EQ(replaced, s.replacements) << s.name;
  }
  EXPECT_EQ(paths::to_utf8_lossy("a\xE2\x82" "b\xFF"), "a" + R + "b" + R);
}

// Around the decoder, on arbitrary bytes: the lossy text decodes to the same
// code points as the raw bytes, and a whitespace split never cuts a sequence.
TEST(Utf8, LossyTextKeepsTheCodePointsOfArbitraryBytes) {
  std::mt19937 rng(1807);
  std::uniform_int_distribution<int> byte(0, 255), len(0, 24), pick(0, 5);
  const std::vector<std::string> pieces = {" ", "\xC2\xA0", "\xE3\x80\x80", "\xF0\x9F\xA5\x81", "\xED\xA0", "\xE2\x82"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = len(rng);
    for (int k = 0; k < n; ++k) {
      if (pick(rng) == 0) {
        text += pieces[static_cast<std::size_t>(byte(rng)) % pieces.size()];
      } else {
        text.push_back(static_cast<char>(byte(rng)));
      }
    }
    const std::string lossy = paths::to_utf8_lossy(text);
    std::vector<char32_t> raw_points, lossy_points;
    for (std::size_t pos = 0; pos < text.size();) raw_points.push_back(unicode::next_code_point(text, pos));
    for (std::size_t pos = 0; pos < lossy.size();) lossy_points.push_back(unicode::next_code_point(lossy, pos));
    ASSERT_EQ(raw_points, lossy_points) << round;
    for (std::string_view word : unicode::split_white_space(lossy)) {
      ASSERT_TRUE(paths::is_valid_utf8(word)) << round;
    }
  }
}

}  // namespace
}  // namespace tolvy::util
