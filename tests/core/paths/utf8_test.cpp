// Lossy UTF-8: one U+FFFD per maximal invalid subpart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/utf8.h"

namespace tolvy::paths {
namespace {

// Held as a std::string because the expected texts join it with +, and two string literals cannot
// be added.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Both texts are std::string so that a row can hold a NUL: nul_kept builds its three bytes with an
// explicit length, since a plain literal would end after "a".
struct Row {
  const char* name;
  std::string in;
  std::string want;
};

TEST(ToUtf8Lossy, Table) {
  const std::vector<Row> rows = {
      {"empty", "", ""},
      {"ascii", "Kick 120.wav", "Kick 120.wav"},
      {"multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"lone_continuation", "a\x80z", "a" + R + "z"},
      {"two_continuations", "\x80\xBF", R + R},
      {"latin1_name", "Caf\xE9.wav", "Caf" + R + ".wav"},
      {"truncated_two_byte_at_end", "a\xC3", "a" + R},
      {"truncated_three_byte_at_end", "\xE2\x82", R},
      {"truncated_three_byte_then_ascii", "\xE2\x82" "a", R + "a"},
      {"truncated_four_byte_at_end", "\xF0\x9F\x98", R},
      {"overlong_two_byte", "\xC0\xAF", R + R},
      {"overlong_three_byte", "\xE0\x80\xAF", R + R + R},
      {"overlong_four_byte", "\xF0\x8F\xBF\xBF", R + R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above_max", "\xF4\x90\x80\x80", R + R + R + R},
      {"f5_lead", "\xF5\x80", R + R},
      {"ff_byte", "\xFF", R},
      {"lead_then_lead", "\xC3\xC3\xA9", R + "\xC3\xA9"},
      {"max_scalar_kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"last_before_surrogates_kept", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      // The Unicode standard's worked example of maximal subparts.
      {"unicode_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(to_utf8_lossy(r.in), r.want) << r.name;
    // Validity needs no field of its own: replacement leaves a text unchanged exactly when it was
    // valid. For "a\x80z" the wanted text differs from the input, so the input must be reported
    // invalid; for max_scalar_kept the two are equal, so it must be valid.
    EXPECT_EQ(is_valid_utf8(r.in), r.in == r.want) << r.name;
  }
}

// Long ASCII runs are checked eight bytes at a time: a sequence anywhere in
// or across those words must still be judged byte by byte.
TEST(IsValidUtf8, ASequenceAtAnyOffsetOfALongAsciiName) {
  struct Insert {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const std::vector<Insert> inserts = {
      {"two_byte", "\xC3\xA9", true},
      {"four_byte", "\xF0\x9F\x98\x80", true},
      {"ff_byte", "\xFF", false},
      {"lone_continuation", "\x80", false},
      {"truncated_two_byte", "\xC3", false},
      {"surrogate", "\xED\xA0\x80", false},
  };
  // The 38 bytes make four full eight-byte words and a tail of six, so the offsets below reach
  // positions inside words, at their borders and in the tail.
  const std::string ascii = "/home/user/Library/Pack 12/Loop 95.wav";
  for (const auto& ins : inserts) {
    // The bound is inclusive: at 38 the insert ends the text, so a cut-off "\xC3" meets the end of
    // the input there and an ASCII byte at the other offsets.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      const std::string text = ascii.substr(0, at) + ins.bytes + ascii.substr(at);
      EXPECT_EQ(is_valid_utf8(text), ins.valid) << ins.name << " at " << at;
    }
  }
  EXPECT_TRUE(is_valid_utf8(ascii));
}

}  // namespace
}  // namespace tolvy::paths
