/*
 * Builds the WHERE conditions of a library scope and collects their values in the same pass. Each
 * optional argument that is present adds its condition text and then its values, so the order of
 * the values matches the order of the placeholders for bind_in_order. The sidebar condition goes
 * in unconditionally, so the joined text can directly follow WHERE.
 */
#include "catalogue/filter_scope.h"

#include "catalogue/search.h"
#include "paths/range.h"

namespace tolvy::catalogue {

std::string_view sidebar_condition(const std::optional<std::string>& word) {
  if (word) {
    for (const SidebarView& view : kSidebarViews) {
      if (view.word == *word) return view.condition;
    }
  }
  return kSidebarViews.front().condition;
}

SqlParts filter_scope(const std::optional<std::int64_t>& folder_id, const std::optional<std::string>& subdir_path,
                      const std::optional<std::string>& search, const std::optional<std::string>& sidebar_filter) {
  SqlParts parts;
  parts.conditions.emplace_back(sidebar_condition(sidebar_filter));
  if (folder_id) {
    parts.conditions.emplace_back("folder_id = ?");
    parts.params.emplace_back(*folder_id);
  }
  if (subdir_path) {
    paths::PathRange range = paths::subtree_range(*subdir_path);
    // One condition with two placeholders: lo is included and hi excluded, so lo must be pushed
    // before hi.
    parts.conditions.emplace_back("path >= ? AND path < ?");
    parts.params.emplace_back(std::move(range.lo));
    parts.params.emplace_back(std::move(range.hi));
  }
  SearchClause clause = build_search_clause(search);
  // The clause brings its own parentheses, so its ORs stay grouped when joined() puts AND around
  // them.
  if (!clause.empty()) {
    parts.conditions.push_back(std::move(clause.sql));
    for (auto& p : clause.params) parts.params.emplace_back(std::move(p));
  }
  return parts;
}

}  // namespace tolvy::catalogue
