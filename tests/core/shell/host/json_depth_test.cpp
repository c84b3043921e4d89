// The nesting bound the hosts apply before parsing a body: counted in one
// pass, brackets inside strings ignored.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/host/json_depth.h"

namespace tolvy::shell {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t max;
    bool within;
  };
  const Row rows[] = {
      {"flat object", R"({"a": 1, "b": [1, 2]})", 2, true},
      {"one too deep", R"({"a": [[1]]})", 2, false},
      {"exactly at the bound", nested(kMaxJsonDepth), kMaxJsonDepth, true},
      {"one past the bound", nested(kMaxJsonDepth + 1), kMaxJsonDepth, false},
      {"brackets in a string", R"({"a": "[[[[[[[[[["})", 1, true},
      {"escaped quote keeps the string open", R"({"a": "\"[[[[["})", 1, true},
      {"escaped backslash ends the escape", R"(["\\", [[1]]])", 2, false},
      {"siblings do not add up", "[[1],[2],[3],[4]]", 2, true},
      {"unbalanced closers do not go below zero", "]]]][[", 2, true},
      {"not JSON at all", "hello", 1, true},
      {"objects nested", "{\"a\":{\"b\":{\"c\":{}}}}", 3, false},
  };
  for (const auto& r : rows) EXPECT_EQ(json_depth_within(r.text, r.max), r.within) << r.name;
}

TEST(JsonDepth, AHundredThousandLevelsAreRefusedWithoutRecursion) {
  // What would overflow the parser's stack is refused by the scan alone.
  EXPECT_FALSE(json_depth_within(nested(100000)));
  EXPECT_FALSE(json_depth_within(nested(100000, '{', '}')));
  // What passes the bound parses.
  const std::string ok = nested(kMaxJsonDepth);
  EXPECT_TRUE(json_depth_within(ok));
  EXPECT_FALSE(nlohmann::json::parse(ok, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace tolvy::shell
