// Tag names: the library's own cases, and the table shared with the page's
// tests (tests/shared/tag_names.json): every name the page accepts the
// library accepts in the same form, and every name the page refuses the
// library refuses, with its own message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/tag_names.h"

namespace tolvy::catalogue {
namespace {

// The texts are compared whole, so a change of wording in the library has to be made here and in
// the shared table too.
constexpr const char* kEmpty = "A tag name cannot be empty";
constexpr const char* kSpaces = "A tag name cannot contain spaces";
constexpr const char* kComma = "A tag name cannot contain a comma or a semicolon";
constexpr const char* kLong = "A tag name cannot be longer than 32 characters";

TEST(TagNames, NormaliseAndValidate) {
  struct Row {
    const char* name;
    std::string input;
    std::string accepted;  // when accepted
    // An empty text marks a row that must be accepted; the loop picks its branch from this field
    // alone.
    std::string error;     // when refused
  };
  // The limit counts characters, not bytes: 32 two-byte letters take 64 bytes in UTF-8 and still
  // pass. In "a,b c" the comma comes first, yet the space is reported, so the order of the checks
  // is part of the contract. The control character literal is cut in two because b is a hex digit
  // and would otherwise join the \x01 escape.
  const Row rows[] = {
      {"trimmed and lower-cased", "  Kick  ", "kick", ""},
      {"capitals", "KICK", "kick", ""},
      {"no-break spaces at the ends are trimmed", "\u00A0Kick\u00A0", "kick", ""},
      {"a tab at the end is trimmed", "kick\t", "kick", ""},
      {"a space inside", "808 kick", "", kSpaces},
      {"a tab inside", "808\tkick", "", kSpaces},
      {"a no-break space inside", "808\u00A0kick", "", kSpaces},
      {"an ideographic space inside", "a\u3000b", "", kSpaces},
      {"a control character", "a\x01" "b", "", kSpaces},
      {"a C1 control character", "a\u0085b", "", kSpaces},
      {"a comma", "kick,snare", "", kComma},
      {"a semicolon", "kick;snare", "", kComma},
      {"spaces are reported before a comma", "a,b c", "", kSpaces},
      {"empty", "", "", kEmpty},
      {"only white space", " \t\u00A0 ", "", kEmpty},
      {"32 characters", std::string(32, 'a'), std::string(32, 'a'), ""},
      {"33 characters", std::string(33, 'a'), "", kLong},
      {"32 two-byte characters", [] { std::string s; for (int i = 0; i < 32; ++i) s += "Ж"; return s; }(),
       [] { std::string s; for (int i = 0; i < 32; ++i) s += "ж"; return s; }(), ""},
      {"the length is counted after trimming", "  " + std::string(32, 'B') + "  ", std::string(32, 'b'), ""},
      {"a final capital sigma becomes the final small sigma", "ΟΔΟΣ", "οδος", ""},
      {"a sigma inside a word stays medial", "ΣΑΣ", "σας", ""},
      {"a dotted capital I lower-cases to two characters", "İ", "i\u0307", ""},
      {"33 after lower-casing grows the name", std::string(32, 'a') + "İ", "", kLong},
  };
  for (const auto& row : rows) {
    auto r = accept_tag_name(row.input);
    if (row.error.empty()) {
      ASSERT_TRUE(r.ok()) << row.name << ": " << r.error();
      EXPECT_EQ(r.value(), row.accepted) << row.name;
    } else {
      ASSERT_FALSE(r.ok()) << row.name;
      EXPECT_EQ(r.error(), row.error) << row.name;
    }
  }
}


// Climbs from this source file through tests/core/catalogue and tests/core to tests, then goes
// down into shared. It starts from the path the compiler was given, so the source tree must be
// reachable when the test runs.
std::filesystem::path table_path() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "tag_names.json";
}

TEST(TagNamesTable, TheLibraryAcceptsExactlyWhatThePageAccepts) {
  std::ifstream in(table_path());
  ASSERT_TRUE(in) << "cannot read " << table_path();
  const auto table = nlohmann::json::parse(in);
  const auto& rows = table.at("rows");
  // A table without rows would pass the loop with nothing checked; the floor of 20 rows prevents
  // that.
  ASSERT_GE(rows.size(), 20u);
  for (const auto& row : rows) {
    const std::string label = row.at("label");
    const auto result = catalogue::accept_tag_name(row.at("input").get<std::string>());
    // A null name means that the page refuses the input. Such a row must carry an error, since
    // at() throws on an absent key.
    if (row.at("name").is_null()) {
      ASSERT_FALSE(result.ok()) << label << ": accepted as " << result.value();
      EXPECT_EQ(result.error(), row.at("error").get<std::string>()) << label;
    } else {
      ASSERT_TRUE(result.ok()) << label << ": " << result.error();
      EXPECT_EQ(result.value(), row.at("name").get<std::string>()) << label;
    }
  }
}

}  // namespace
}  // namespace tolvy::catalogue
