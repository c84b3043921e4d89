// The library scope: the sidebar word, the source folder, the sub-folder
// range and the name search, as conditions with their values. The file list
// begins its WHERE clause with them and the filter bar's options count the
// rows they keep, so both see the same files; the sidebar counts are the
// sidebar words' conditions side by side. Pure functions; safe from any
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/sql_parts.h"

namespace tolvy::catalogue {

// A sidebar word and the files it lists.
struct SidebarView {
  std::string_view word;
  std::string_view condition;
};

// In the order of the sidebar counts. Any other word, or none, lists what
// the first one does.
inline constexpr std::array<SidebarView, 4> kSidebarViews = {{
    {"all", "is_missing = 0"},
    {"favorites", "is_missing = 0 AND is_favorite = 1"},
    {"withComments", "is_missing = 0 AND comment != ''"},
    {"missing", "is_missing = 1"},
}};

// The condition of a sidebar word, compared exactly.
std::string_view sidebar_condition(const std::optional<std::string>& word);

// The scope's conditions in order (sidebar, folder, sub-folder range,
// search); never empty.
SqlParts filter_scope(const std::optional<std::int64_t>& folder_id, const std::optional<std::string>& subdir_path,
                      const std::optional<std::string>& search, const std::optional<std::string>& sidebar_filter);

}  // namespace tolvy::catalogue
