#include "catalogue/filter_scope.h"

#include <string_view>

#include "catalogue/search.h"
#include "paths/range.h"

namespace tolvy::catalogue {
namespace {

constexpr std::string_view kSidebarMissing = "missing";
constexpr std::string_view kSidebarWithComments = "withComments";
constexpr std::string_view kSidebarFavorites = "favorites";

std::string sidebar_part(const std::optional<std::string>& sidebar) {
  if (sidebar && *sidebar == kSidebarMissing) return "is_missing = 1";
  if (sidebar && *sidebar == kSidebarWithComments) return "comment != '' AND is_missing = 0";
  if (sidebar && *sidebar == kSidebarFavorites) return "is_favorite = 1 AND is_missing = 0";
  return "is_missing = 0";
}

}  // namespace

SqlParts filter_scope(const std::optional<std::int64_t>& folder_id, const std::optional<std::string>& subdir_path,
                      const std::optional<std::string>& search, const std::optional<std::string>& sidebar_filter) {
  SqlParts parts;
  std::string folder;
  if (folder_id) {
    folder = "folder_id = ?";
    parts.params.emplace_back(*folder_id);
  }
  if (subdir_path) {
    paths::PathRange range = paths::subtree_range(*subdir_path);
    folder += folder.empty() ? "path >= ? AND path < ?" : " AND path >= ? AND path < ?";
    parts.params.emplace_back(std::move(range.lo));
    parts.params.emplace_back(std::move(range.hi));
  }
  if (!folder.empty()) parts.conditions.push_back(std::move(folder));
  SearchClause clause = build_search_clause(search);
  if (!clause.empty()) {
    parts.conditions.push_back(std::move(clause.sql));
    for (auto& p : clause.params) parts.params.emplace_back(std::move(p));
  }
  parts.conditions.push_back(sidebar_part(sidebar_filter));
  return parts;
}

}  // namespace tolvy::catalogue
