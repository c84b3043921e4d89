#include "util/json.h"

#include <gtest/gtest.h>

#include <cmath>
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
    EXPECT_EQ(std::strtod(format_f64(c.value).c_str(), nullptr), c.value) << c.name << ": does not read back";
  }
}

struct F32Case {
  const char* name;
  float value;
  const char* text;
};

TEST(JsonWriter, FloatsUseTheirOwnShortestText) {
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
    EXPECT_EQ(format_f32(c.value), c.text) << c.name;
    EXPECT_EQ(std::strtof(format_f32(c.value).c_str(), nullptr), c.value) << c.name << ": does not read back";
  }
}

TEST(JsonWriter, NonFiniteNumbersAreNull) {
  JsonWriter w;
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
  ordered["z"] = 1.0;
  ordered["a"] = "x";
  JsonWriter w2;
  write_json(w2, ordered);
  EXPECT_EQ(w2.str(), R"({"z":1.0,"a":"x"})");
}

}  // namespace
}  // namespace tolvy::util
