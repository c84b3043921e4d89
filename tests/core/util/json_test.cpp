/*
 * Tests the JSON writer: numbers in shortest round-trip text, escaped strings, commas in nested
 * structures, and whole values passed through to_json and write_json. Tables pin down the layout,
 * and long lists of doubles and integers are compared with std::to_chars, the doubles also read
 * back with strtod. The structure tests chain calls on one JsonWriter, which collects the text
 * until str() reads it. The random values come from a fixed seed, so a failure shows up again on
 * the next run.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>
#include <vector>
#include <cstdlib>
#include <limits>

namespace tolvy::util {
namespace {

struct F64Case {
  const char* name;
  double value;
  const char* text;
};

TEST(JsonWriter, DoublesUseTheShortestRoundTripText) {
  // Plain decimals run from 1e-5 to just below 1e16, with the exponent form outside that range. A
  // whole value keeps ".0", so a parser that tells integers from floating-point numbers still sees
  // the latter.
  const F64Case cases[] = {
      {"zero", 0.0, "0.0"},
      {"negative zero", -0.0, "-0.0"},
      {"integral keeps a decimal point", 3.0, "3.0"},
      {"tenth", 0.1, "0.1"},
      {"sum that is not a tenth", 0.1 + 0.2, "0.30000000000000004"},
      {"negative", -2.5, "-2.5"},
      {"tempo", 120.5, "120.5"},
      {"largest plain integer", 1e15, "1000000000000000.0"},
      {"two to the 53", 9007199254740992.0, "9007199254740992.0"},
      {"first exponent form", 1e16, "1e16"},
      {"big with digits", 1.2345678901234568e17, "1.2345678901234568e17"},
      {"small plain", 1e-5, "0.00001"},
      {"small plain with digits", 0.001234, "0.001234"},
      {"first small exponent form", 1e-6, "1e-6"},
      {"small exponent with digits", 1.5e-7, "1.5e-7"},
      {"smallest subnormal", 5e-324, "5e-324"},
      {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.value), c.text) << c.name;
    // 0.0 equals -0.0, so only the text comparison above can catch a lost sign of zero.
    EXPECT_EQ(std::strtod(format_f64(c.value).c_str(), nullptr), c.value) << c.name << ": does not read back";
  }
}

// The digits and decimal exponent of a number text, whatever its layout:
// "0.00125" and "1.25e-3" both give {"125", -3}.
std::pair<std::string, int> digits_and_exponent(std::string_view text) {
  // The sign is dropped, so only the strtod comparison in the caller notices a wrong one.
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  std::string digits;
  int exponent = 0;
  int point = -1;
  const std::size_t e = text.find('e');
  for (std::size_t i = 0; i < std::min(e, text.size()); ++i) {
    if (text[i] == '.') {
      point = static_cast<int>(digits.size());
    } else {
      digits.push_back(text[i]);
    }
  }
  // atoi takes both "16" as format_f64 writes it and "+16" as to_chars does.
  if (e != std::string_view::npos) exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  if (point < 0) point = static_cast<int>(digits.size());
  std::size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  // Moves the exponent to the first non-zero digit. "0.00125" has digits "000125", point 1 and
  // lead 3, giving 0 + 1 - 1 - 3 = -3; "1.25e-3" has point 1 and lead 0, giving -3 + 1 - 1 - 0 =
  // -3.
  exponent += point - 1 - static_cast<int>(lead);
  digits.erase(0, lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, exponent};
}

// Short decimals take a quicker road than other values; both must give the
// digits of the standard library's shortest round-trip conversion.
TEST(JsonWriter, DoublesHaveTheStandardShortestDigits) {
  std::mt19937_64 rng(1907);
  std::vector<double> values = {1.0, 9.5, 10.0, 99.99, 100.0, 0.05, 0.07, 999999999999999.0, 999999999999999.9,
                                1e14, 123456789012345.6, 0.000123, 4.35, 2.675, 1.005, 0.3, 1e-5, 9.999999999999999e-6};
  for (int i = 0; i < 20000; ++i) {
    // Stored lengths, tempos and levels: sums and quotients of short decimals.
    values.push_back(0.05 + static_cast<double>(rng() % 2950000) / 1e6);
    values.push_back(70 + static_cast<double>(rng() % 220) / 2.0);
    values.push_back(static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<double>(rng() % 12)));
    // The division and the product are rounded separately, so the result can miss the double
    // nearest to the short decimal and then needs more digits.
    values.push_back(static_cast<double>(rng() % 1000) / 1e3 * 1e-3);
    // Any bit pattern of a finite double.
    double any = 0;
    const std::uint64_t bits = rng();
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
    // One step away from a short decimal lies a double that needs nearly the full number of
    // digits. Fifth from the end is this round's first value if the bit pattern was finite, else
    // the last value added before this round.
    values.push_back(std::nextafter(values[values.size() - 5], 1e300));
    // Decimals of 1 to 17 significant digits at any scale, many at the
    // edge of what 15 digits can hold.
    values.push_back(static_cast<double>(rng() % 100000000000000000ull) / std::pow(10.0, static_cast<double>(rng() % 25)));
  }
  // Around every power of ten where the decimal layout starts and ends: a
  // few neighbouring doubles each way.
  for (int e = -8; e <= 17; ++e) {
    const double p = std::pow(10.0, static_cast<double>(e));
    double down = p;
    double up = p;
    // down and up both start at p, so four passes add p twice and three neighbours on either side.
    for (int i = 0; i < 4; ++i) {
      values.push_back(down);
      values.push_back(up);
      down = std::nextafter(down, 0.0);
      up = std::nextafter(up, 1e300);
    }
  }
  for (const double v : values) {
    if (v == 0) continue;  // "0.0", tested above
    char sci[64];
    // Without a precision to_chars gives the shortest digits that read back. It writes no
    // terminating zero, so the length comes from r.ptr.
    const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const std::string text = format_f64(v);
    ASSERT_EQ(digits_and_exponent(text), digits_and_exponent(std::string_view(sci, static_cast<std::size_t>(r.ptr - sci))))
        << text << " for " << std::string(sci, r.ptr);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    // Decimal layout from 1e-5 up to 16 integer digits, the exponent form beyond.
    const int exponent = digits_and_exponent(text).second;
    // 9007199254740992 has exponent 15 and stays plain, 1e16 has 16 and does not; 1e-5 is plain
    // and 9.999999999999999e-6, with exponent -6, is not.
    ASSERT_EQ(text.find('e') != std::string::npos, exponent < -5 || exponent > 15) << text;
  }
}

struct F32Case {
  const char* name;
  float value;
  const char* text;
};

TEST(JsonWriter, FloatsUseTheirOwnShortestText) {
  // 0.1f widened to double would print as 0.10000000149011612. Floats also change layout at other
  // points than doubles: plain from 1e-6 to 1e12, exponent form at 1e-7 and 1e13.
  const F32Case cases[] = {
      {"tenth is not widened", 0.1f, "0.1"},
      {"third", 1.0f / 3.0f, "0.33333334"},
      {"one", 1.0f, "1.0"},
      {"zero", 0.0f, "0.0"},
      {"two to the 24", 16777216.0f, "16777216.0"},
      {"largest plain integer", 1e12f, "1000000000000.0"},
      {"first exponent form", 1e13f, "1e13"},
      {"small plain", 1e-6f, "0.000001"},
      {"first small exponent form", 1e-7f, "1e-7"},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.f32(c.value);
    const std::string text(w.str());
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value) << c.name << ": does not read back";
  }
}

// Integers are written from their digit count: every count, both sides of
// each power of ten and of two, and both ends of the range.
TEST(JsonWriter, IntegersOfEveryLength) {
  // The minimum has no positive counterpart in 64 bits, so the ends are listed here instead of
  // going through the v and -v pairs below.
  std::vector<std::int64_t> values = {0, std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()};
  std::int64_t power = 1;
  for (int k = 0; k <= 18; ++k, power *= 10) {
    for (std::int64_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (int k = 1; k <= 62; ++k) {
    for (std::int64_t v : {(std::int64_t{1} << k) - 1, std::int64_t{1} << k}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (const std::int64_t v : values) {
    char expected[32];
    const auto r = std::to_chars(expected, expected + sizeof expected, v);
    JsonWriter w;
    w.i64(v);
    EXPECT_EQ(w.str(), std::string_view(expected, static_cast<std::size_t>(r.ptr - expected)));
  }
}

TEST(JsonWriter, NonFiniteNumbersAreNull) {
  JsonWriter w;
  // JSON has no text for NaN or infinity. The final 1.5 shows that commas and values go on as
  // usual after a null.
  w.begin_array()
      .f64(std::nan(""))
      .f64(std::numeric_limits<double>::infinity())
      .f64(-std::numeric_limits<double>::infinity())
      .f32(std::numeric_limits<float>::quiet_NaN())
      .f32(-std::numeric_limits<float>::infinity())
      .f64(1.5)
      .end_array();
  EXPECT_EQ(w.str(), "[null,null,null,null,null,1.5]");
}

struct StringCase {
  const char* name;
  std::string input;
  std::string json;
};

TEST(JsonWriter, StringsAreEscapedAndInvalidUtf8Replaced) {
  const std::string fffd = "\xEF\xBF\xBD";
  // One replacement stands for the longest start of a valid sequence, otherwise for a single byte.
  // E2 82 could still become a character and gives one; ED cannot be followed by A0, so ED A0 80
  // gives three.
  const StringCase cases[] = {
      {"plain", "kick.wav", "\"kick.wav\""},
      {"quote and backslash", "C:\\a\"b", "\"C:\\\\a\\\"b\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls", std::string("\x01\x1f", 2) + std::string(1, '\0'), "\"\\u0001\\u001f\\u0000\""},
      {"delete and slash stay", "\x7f/", "\"\x7f/\""},
      {"cyrillic stays", "Путь к файлу", "\"Путь к файлу\""},
      {"emoji stays", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"stray continuation", "a\x80z", "\"a" + fffd + "z\""},
      {"byte never in utf-8", "\xFF", "\"" + fffd + "\""},
      {"truncated sequence is one replacement", "\xE2\x82", "\"" + fffd + "\""},
      {"truncated before ascii", "\xE2\x82" "A", "\"" + fffd + "A\""},
      {"overlong", "\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"replacement then escape", "\xFF\"", "\"" + fffd + "\\\"\""},
      {"word and a plain tail", "kick_01.wav", "\"kick_01.wav\""},
      {"escape in the last word", "abcdefgh\"", "\"abcdefgh\\\"\""},
      {"control in a tail", "abcdefghij\nkl", "\"abcdefghij\\nkl\""},
      {"multibyte in a tail", "/lib/pack/caf\xc3\xa9", "\"/lib/pack/caf\xc3\xa9\""},
      {"plain after an escape", "a\"bcdefghijk", "\"a\\\"bcdefghijk\""},
      {"invalid byte then a plain tail", "\xFF" "abcdefghij", "\"" + fffd + "abcdefghij\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.input), c.json) << c.name;
  }
}

TEST(JsonWriter, NestedStructuresGetTheirCommas) {
  JsonWriter w;
  w.begin_object();
  w.key("a").i64(-1);
  w.key("b").begin_array().u64(18446744073709551615ull).boolean(false).null().begin_object().end_object().end_array();
  w.key("c").begin_object().key("d").string("x").key("e").begin_array().end_array().end_object();
  // Keys are escaped like strings, while raw puts its text in unchanged, so that text has to be
  // valid JSON already.
  w.key("k\"ey").raw("[1,2]");
  w.end_object();
  EXPECT_EQ(w.str(), R"({"a":-1,"b":[18446744073709551615,false,null,{}],"c":{"d":"x","e":[]},"k\"ey":[1,2]})");
}

TEST(JsonWriter, GenericValuesAndParsedJson) {
  EXPECT_EQ(to_json(std::optional<std::string>{}), "null");
  EXPECT_EQ(to_json(std::optional<std::string>{"dark"}), "\"dark\"");
  EXPECT_EQ(to_json(std::vector<std::string>{"/a", "/b"}), R"(["/a","/b"])");
  EXPECT_EQ(to_json(true), "true");
  EXPECT_EQ(to_json(std::uint64_t{7}), "7");
  EXPECT_EQ(to_json(std::vector<float>{0.1f, 1.0f}), "[0.1,1.0]");

  // Objects keep the value's own key order: sorted for json, insertion order
  // for ordered_json.
  const auto sorted = nlohmann::json::parse(R"({"b":1,"a":[true,null,2.5,-3,"t"]})");
  JsonWriter w1;
  write_json(w1, sorted);
  EXPECT_EQ(w1.str(), R"({"a":[true,null,2.5,-3,"t"],"b":1})");
  nlohmann::ordered_json ordered;
  // The value is stored as floating point, so it is written as 1.0 and not 1.
  ordered["z"] = 1.0;
  ordered["a"] = "x";
  JsonWriter w2;
  write_json(w2, ordered);
  EXPECT_EQ(w2.str(), R"({"z":1.0,"a":"x"})");
}

}  // namespace
}  // namespace tolvy::util
