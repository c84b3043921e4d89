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
    std::size_t pos = 0;
    std::size_t steps = 0;
    std::size_t replaced = 0;
    for (; pos < s.bytes.size(); ++steps) replaced += unicode::next_code_point(s.bytes, pos) == kReplacementCharacter;
    EXPECT_EQ(steps, s.code_points) << s.name;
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

// The well-formed byte sequences of the Unicode standard (its table 3-7),
// written out byte range by byte range: the rule the decoder must keep,
// whatever library it is built on.
Utf8Step reference_step(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<std::uint8_t>(text[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= text.size()) return {kReplacementCharacter, k, false};
    const auto b = static_cast<std::uint8_t>(text[pos + k]);
    if (b < lo || b > hi) return {kReplacementCharacter, k, false};
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, need + 1, true};
}

// Every lead byte with every second byte, then with the edge bytes of every
// range as third and fourth, cut at every length and followed by more text:
// overlongs, surrogates, values past U+10FFFF and truncations all end where
// the table says, and the encoder writes each scalar back byte for byte.
TEST(Utf8, EveryShortSequenceStepsAsTheTableSays) {
  const std::vector<std::uint8_t> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xF4, 0xFF};
  const std::vector<std::uint8_t> plain = {'x'};
  std::size_t compared = 0;
  std::size_t differing = 0;
  std::string first_difference;
  for (int b0 = 0; b0 < 256; ++b0) {
    // Only a three- or four-byte lead reads past its second byte.
    const auto& later = b0 >= 0xE0 ? edges : plain;
    for (int b1 = 0; b1 < 256; ++b1) {
      for (const std::uint8_t b2 : later) {
        for (const std::uint8_t b3 : later) {
          const std::string whole = {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
                                     static_cast<char>(b3), 'x'};
          for (std::size_t cut = 1; cut <= whole.size(); ++cut) {
            const std::string_view text(whole.data(), cut);
            const Utf8Step want = reference_step(text, 0);
            const Utf8Step got = decode_utf8(text, 0);
            bool same = got.code_point == want.code_point && got.length == want.length && got.valid == want.valid;
            if (same && got.valid) {
              std::string again;
              unicode::append_utf8(again, got.code_point);
              same = again == text.substr(0, got.length);
            }
            ++compared;
            if (!same && differing++ == 0) {
              first_difference = std::to_string(b0) + " " + std::to_string(b1) + " " + std::to_string(b2) + " " +
                                 std::to_string(b3) + " cut " + std::to_string(cut);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(differing, 0u) << "first at bytes " << first_difference;
  EXPECT_EQ(compared, (std::size_t{224} * 256 + std::size_t{32} * 256 * 13 * 13) * 5);
}

// A decode far into a long text reads only the sequence there.
TEST(Utf8, DecodesDeepInALongText) {
  std::string text(100000, 'a');
  text += "\xF0\x9F\xA5\x81";
  text += "\xE2\x82";
  const Utf8Step drum = decode_utf8(text, 100000);
  EXPECT_EQ(drum.code_point, 0x1F941u);
  EXPECT_EQ(drum.length, 4u);
  const Utf8Step cut = decode_utf8(text, 100004);
  EXPECT_FALSE(cut.valid);
  EXPECT_EQ(cut.length, 2u);
}

// The encoder's replacement rule: surrogates and values past U+10FFFF are
// written as U+FFFD; every lower-cased text keeps one U+FFFD per ill-formed
// subpart, as every other reader does.
TEST(Utf8, EncoderAndCaseMappingReplaceAsTheDecoderDoes) {
  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF}, char32_t{0x110000},
                             char32_t{0xFFFFFFFF}}) {
    std::string out;
    unicode::append_utf8(out, bad);
    EXPECT_EQ(out, R) << static_cast<std::uint32_t>(bad);
  }
  for (const auto& s : sequences()) {
    EXPECT_EQ(count_of(unicode::to_lower(s.bytes), R), s.replacements) << s.name;
    EXPECT_EQ(unicode::to_lower(s.bytes), unicode::to_lower(paths::to_utf8_lossy(s.bytes))) << s.name;
  }
}

}  // namespace
}  // namespace tolvy::util
