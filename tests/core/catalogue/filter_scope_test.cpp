// The file list and the filter bar's options start from one scope: for the
// sidebar word, the folder, the sub-folder and the search alone the list's
// conditions and values are exactly the scope's, and other filters only add
// to them, so the options always describe the rows the list can show.
#include "catalogue/filter_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/file_query.h"

namespace tolvy::catalogue {
namespace {

// The three text keys share one type, so a row is filled by position alone. An unset optional
// means the key is absent, which is a different input from an empty string.
struct Scope {
  const char* name;
  std::optional<std::string> sidebar;
  std::optional<std::int64_t> folder;
  std::optional<std::string> subdir;
  std::optional<std::string> search;
};

// Both scope tests run over this table. It pairs sub-folders with and without a closing slash, and
// includes a search holding a quoted phrase and one of blanks only.
const Scope kScopes[] = {
    {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"every present file", "all", std::nullopt, std::nullopt, std::nullopt},
    {"favourites in a folder", "favorites", 4, std::nullopt, std::nullopt},
    {"commented, sub-folder and search", "withComments", std::nullopt, "/a/b/", "kick \"snare 01\""},
    {"missing, everything set", "missing", 9, "/a", "x"},
    {"a word in another case", "Favorites", 2, "/a", "  "},
};

// Sets only the four scope keys and leaves the rest of the DTO at its defaults, so any extra
// condition in the list would come from file_conditions itself.
FiltersDto filters_of(const Scope& s) {
  FiltersDto f;
  f.sidebar_filter = s.sidebar;
  f.folder_id = s.folder;
  f.subdir_path = s.subdir;
  f.search = s.search;
  return f;
}

TEST(FilterScope, IsTheFileListsConditionsForTheSameKeys) {
  for (const Scope& s : kScopes) {
    // The argument order differs from the field order of Scope: the sidebar word goes last.
    // Sub-folder, search and sidebar are all optional strings, so a swap would still compile.
    const SqlParts scope = filter_scope(s.folder, s.subdir, s.search, s.sidebar);
    const SqlParts list = file_conditions(filters_of(s));
    EXPECT_EQ(list.joined(), scope.joined()) << s.name;
    // Equal text is not enough: with the same placeholders, values in another order would select
    // other rows.
    EXPECT_EQ(list.params, scope.params) << s.name;
  }
}

TEST(FilterScope, BeginsTheFileListsConditionsWhenOtherFiltersAreSet) {
  for (const Scope& s : kScopes) {
    FiltersDto f = filters_of(s);
    f.duration_min = 0.5;
    f.category = "bd";
    f.tag_ids = std::vector<std::int64_t>{3};
    const SqlParts scope = filter_scope(s.folder, s.subdir, s.search, s.sidebar);
    const SqlParts list = file_conditions(f);
    const std::string scope_text = scope.joined();
    // The 5 is the length of " AND ". For a scope text of "is_missing = 0", 14 characters, the
    // first 19 of the list must be "is_missing = 0 AND ".
    EXPECT_EQ(list.joined().substr(0, scope_text.size() + 5), scope_text + " AND ") << s.name;
    // Has to stop the test here, because the range built next would run past the end of a shorter
    // list.
    ASSERT_GE(list.params.size(), scope.params.size()) << s.name;
    EXPECT_EQ(std::vector<SqlValue>(list.params.begin(), list.params.begin() + static_cast<long>(scope.params.size())),
              scope.params)
        << s.name;
  }
}

// Words are matched exactly, case included: "MISSING" gives the present files, not the missing
// ones. An unknown, empty or absent word is no error.
TEST(FilterScope, SidebarWordsSelectTheirViewsAndAnythingElseListsPresentFiles) {
  const struct {
    std::optional<std::string> word;
    std::string_view condition;
  } cases[] = {
      {std::nullopt, "is_missing = 0"},
      {"all", "is_missing = 0"},
      {"favorites", "is_missing = 0 AND is_favorite = 1"},
      {"withComments", "is_missing = 0 AND comment != ''"},
      {"missing", "is_missing = 1"},
      {"duplicates", "is_missing = 0"},
      {"MISSING", "is_missing = 0"},
      {"", "is_missing = 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sidebar_condition(c.word), c.condition) << c.word.value_or("(absent)");
}

}  // namespace
}  // namespace tolvy::catalogue
