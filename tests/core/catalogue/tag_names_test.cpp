// The tag-name table shared with the page's tests (tests/shared/tag_names.json):
// every name the page accepts the library accepts in the same form, and every
// name the page refuses the library refuses, with its own message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/tag_names.h"

namespace tolvy::commands {
namespace {

std::filesystem::path table_path() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "tag_names.json";
}

TEST(TagNamesTable, TheLibraryAcceptsExactlyWhatThePageAccepts) {
  std::ifstream in(table_path());
  ASSERT_TRUE(in) << "cannot read " << table_path();
  const auto table = nlohmann::json::parse(in);
  const auto& rows = table.at("rows");
  ASSERT_GE(rows.size(), 20u);
  for (const auto& row : rows) {
    const std::string label = row.at("label");
    const auto result = catalogue::accept_tag_name(row.at("input").get<std::string>());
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
}  // namespace tolvy::commands
