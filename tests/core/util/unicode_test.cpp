/*
 * Checks lower-casing, character classes, UTF-8 decoding and encoding, and white-space trimming
 * and splitting, largely through tables whose row is named when a check fails. next_code_point
 * moves the caller's pos past one character or one ill-formed part, so the decoding loops run
 * until pos reaches the text's size. append_utf8 goes the other way, and the two together test
 * lower-cased random bytes. One test changes ICU's process-wide default locale and has to put it
 * back for the tests after it.
 */
#include "util/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tolvy::unicode {
namespace {

// General category Nd alone: the rows show where is_numeric goes wider.
bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

struct LowerCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Expected texts are compared byte for byte, and lengths may change: İ is two bytes and becomes
// three, i plus a combining dot. Sigma depends on its neighbours, so in ΣΑΣ the first becomes σ
// and the last ς, which a mapping of one character at a time could not give.
TEST(Unicode, ToLowerUsesFullRootMappings) {
  const std::vector<LowerCase> cases = {
      {"ascii", "Kick DRUM 808", "kick drum 808"},
      {"final sigma at word end", "ΣΑΣ", "σας"},
      {"final sigma per word", "ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"lone sigma is not final", "Σ", "σ"},
      {"dotted capital I keeps its dot (root, not Turkish)", "İ", "i\xCC\x87"},
      {"dotless mapping is Turkish only", "I", "i"},
      {"sharp s stays", "ß", "ß"},
      {"capital sharp s", "ẞ", "ß"},
      {"no upper-casing of ss", "STRASSE", "strasse"},
      {"latin accents", "ÀÉÎ", "àéî"},
      {"titlecase digraph", "ǅ", "ǆ"},
      {"cyrillic", "КИК", "кик"},
      {"astral plane", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // DESERET CAPITAL LONG I
      {"empty", "", ""},
      {"stray byte becomes U+FFFD", "A\xFF" "B", "a\xEF\xBF\xBD" "b"},
      {"truncated sequence becomes one U+FFFD", "X\xE2\x82", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.name;
}

TEST(Unicode, ToLowerIgnoresTheDefaultLocale) {
  // Copied into a string because the pointer refers to ICU's own storage, and the name is needed
  // after the default has changed.
  const std::string saved = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::string plain_i = to_lower("I");
  const std::string dotted = to_lower("İ");
  status = U_ZERO_ERROR;
  // The old locale returns before the results are checked, so a failed expectation cannot leave
  // Turkish rules to later tests.
  uloc_setDefault(saved.c_str(), &status);
  EXPECT_EQ(plain_i, "i");  // Turkish would give dotless ı
  EXPECT_EQ(dotted, "i\xCC\x87");
}

// Whatever the bytes, the lower-cased text is well-formed UTF-8.
TEST(Unicode, ToLowerOfArbitraryBytesIsWellFormed) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255), len(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = len(rng);
    for (int k = 0; k < n; ++k) text.push_back(static_cast<char>(byte(rng)));
    const std::string lower = to_lower(text);
    std::string reencoded;
    std::size_t pos = 0;
    while (pos < lower.size()) append_utf8(reencoded, next_code_point(lower, pos));
    // An ill-formed byte left in lower would decode to U+FFFD and be written back as EF BF BD, so
    // the two texts would differ.
    EXPECT_EQ(reencoded, lower);  // decoding and encoding again changes nothing
  }
}

// The false rows include characters that are easily taken for spaces but lack the property:
// U+200B, U+FEFF and U+180E.
TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
  const std::vector<std::pair<char32_t, bool>> cases = {
      {U' ', true},      {U'\t', true},     {U'\n', true},     {U'\v', true},     {U'\f', true},
      {U'\r', true},     {0x0085, true},    {0x00A0, true},    {0x1680, true},    {0x2000, true},
      {0x200A, true},    {0x2028, true},    {0x2029, true},    {0x202F, true},    {0x205F, true},
      {0x3000, true},    {U'a', false},     {U'_', false},     {0x200B, false},   {0xFEFF, false},
      {0x180E, false},   {0xFFFD, false},   {0x0000, false},
  };
  for (const auto& [cp, expected] : cases) EXPECT_EQ(is_white_space(cp), expected) << std::hex << static_cast<std::uint32_t>(cp);
}

// The rows sit at the edges of both control ranges, with 0x1F against 0x20 and 0x9F against 0xA0.
// U+200E is invisible too, but is a format character, not a control.
TEST(Unicode, ControlIsCategoryCc) {
  const std::vector<std::pair<char32_t, bool>> cases = {
      {0x0000, true}, {0x001F, true}, {0x007F, true}, {0x009F, true},
      {0x0020, false}, {0x00A0, false}, {0x200E, false}, {U'a', false},
  };
  for (const auto& [cp, expected] : cases) EXPECT_EQ(is_control(cp), expected) << std::hex << static_cast<std::uint32_t>(cp);
}

// decimal_digit is checked against ICU's category through the helper above; the other two columns
// are checked against the functions under test.
struct Classes {
  const char* name;
  char32_t cp;
  bool alphabetic;
  bool numeric;
  bool decimal_digit;
};

TEST(Unicode, LetterAndDigitClassesCoverEveryScript) {
  const std::vector<Classes> cases = {
      {"ascii letter", U'k', true, false, false},
      {"ascii digit", U'7', false, true, true},
      {"latin accented", 0x00E9, true, false, false},
      {"cyrillic", 0x0416, true, false, false},
      {"han", 0x4E2D, true, false, false},
      {"arabic-indic one", 0x0661, false, true, true},
      {"devanagari zero", 0x0966, false, true, true},
      {"fullwidth one", 0xFF11, false, true, true},
      {"superscript two (No)", 0x00B2, false, true, false},
      {"roman numeral twelve (Nl)", 0x216B, true, true, false},
      {"underscore", U'_', false, false, false},
      {"hyphen", U'-', false, false, false},
      {"sharp sign", U'#', false, false, false},
      {"replacement character", 0xFFFD, false, false, false},
      {"no-break space", 0x00A0, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic) << c.name;
    EXPECT_EQ(is_numeric(c.cp), c.numeric) << c.name;
    EXPECT_EQ(is_decimal_digit(c.cp), c.decimal_digit) << c.name;
    // Derived from the two columns, so it also covers a character that is both, such as the roman
    // numeral twelve.
    EXPECT_EQ(is_alphanumeric(c.cp), c.alphabetic || c.numeric) << c.name;
  }
}

struct Decode {
  const char* name;
  std::string input;
  std::vector<char32_t> expected;
};

// A prefix that could still have become a character is replaced as one: E4 B8 before "b" gives a
// single U+FFFD. A byte that cannot follow its lead ends the part at once, so ED A0 80 gives
// three, as A0 may not follow ED and neither trail byte can start a character.
TEST(Unicode, IterationReplacesEachMaximalInvalidSubpart) {
  const std::vector<Decode> cases = {
      {"one to four bytes", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {U'a', 0xE9, 0x4E2D, 0x1F600}},
      {"stray trail byte", "\x80" "a", {0xFFFD, U'a'}},
      {"overlong two-byte", "\xC0\x80", {0xFFFD, 0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"truncated at the end", "a\xF0\x9F\x98", {U'a', 0xFFFD}},
      {"truncated before ascii", "\xE4\xB8" "b", {0xFFFD, U'b'}},
      {"invalid lead bytes", "\xF8\xFF", {0xFFFD, 0xFFFD}},
      {"embedded NUL", std::string("a\0b", 3), {U'a', 0, U'b'}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    std::size_t pos = 0;
    while (pos < c.input.size()) got.push_back(next_code_point(c.input, pos));
    EXPECT_EQ(got, c.expected) << c.name;
    // A truncated sequence must stop exactly at the end; a pos beyond it would mean bytes were
    // counted that the text does not have.
    EXPECT_EQ(pos, c.input.size()) << c.name;
  }
}

TEST(Unicode, AppendUtf8RoundTripsAndRefusesNonScalars) {
  // First and last code points of each encoded length, from one to four bytes; U+FFFF is a
  // noncharacter but still a scalar value, so it must survive.
  for (const char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                            char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string s;
    append_utf8(s, cp);
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(s, pos), cp);
    EXPECT_EQ(pos, s.size());
  }
  // Both ends of the surrogate range and the first value past U+10FFFF.
  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string s;
    append_utf8(s, bad);
    EXPECT_EQ(s, "\xEF\xBF\xBD");
  }
}

TEST(Unicode, TrimAndSplitUseWhiteSpace) {
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 kick\xC2\xA0\n"), "kick");  // U+3000 and NBSP trimmed
  EXPECT_EQ(trim_white_space(" a b "), "a b");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero-width space is no white space
  EXPECT_EQ(trim_white_space(" \t\xE2\x80\xA8"), "");
  EXPECT_EQ(trim_white_space(""), "");
  // Trimming only cuts at the ends and keeps the ill-formed byte as it is, where to_lower would
  // replace it.
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");

  using V = std::vector<std::string_view>;
  // Runs of white space, and white space at the end, produce no empty pieces.
  EXPECT_EQ(split_white_space("a\xE3\x80\x80" "b  c\xE2\x80\xA8"), (V{"a", "b", "c"}));
  EXPECT_EQ(split_white_space("  "), V{});
  EXPECT_EQ(split_white_space(""), V{});
  EXPECT_EQ(split_white_space("one"), V{"one"});
  // U+0085 is the two bytes C2 85, and both must go: cutting at 85 alone would leave a stray C2 on
  // "x".
  EXPECT_EQ(split_white_space("x\xC2\x85y"), (V{"x", "y"}));  // U+0085 next line
}

}  // namespace
}  // namespace tolvy::unicode
