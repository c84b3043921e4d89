#include "folders/tree.h"

#include <algorithm>

#include "paths/range.h"
#include "paths/utf8.h"
#include "util/unicode.h"

namespace tolvy::folders {
namespace {

constexpr const char* kRangeHasFilesSql =
    "SELECT 1 FROM files WHERE path >= ?1 AND path < ?2 AND is_missing = ?3 LIMIT 1";

std::string_view last_component(std::string_view path) {
  const char sep = paths::separator(paths::kHostStyle);
  while (!path.empty() && path.back() == sep) path.remove_suffix(1);
  const std::size_t at = path.rfind(sep);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

Result<std::optional<SubdirFileRow>> subdir_file_row(db::Statement& st, const std::string& cursor,
                                                     const std::string& hi) {
  TOLVY_TRY(st.reset());
  st.bind(1, cursor).bind(2, hi);
  TOLVY_ASSIGN(const bool found, st.step());
  if (!found) return std::optional<SubdirFileRow>{};
  SubdirFileRow row;
  TOLVY_ASSIGN(row.id, st.get_i64(0));
  TOLVY_ASSIGN(row.path, st.get_text(1));
  TOLVY_ASSIGN(const std::int64_t missing, st.get_i64(2));
  row.is_missing = missing != 0;
  return std::optional<SubdirFileRow>(std::move(row));
}

bool range_has_files(db::Connection& conn, const std::string& lo, const std::string& hi, int is_missing) {
  auto st = conn.prepare(kRangeHasFilesSql);
  if (!st.ok()) return false;
  st->bind(1, lo).bind(2, hi).bind(3, is_missing);
  auto found = st->step();
  return found.ok() && found.value();
}

std::vector<std::string> keep_subdirs_with_files(db::Connection& conn, const std::vector<std::string>& folders) {
  std::vector<std::string> kept;
  for (const auto& folder : folders) {
    const auto range = paths::subtree_range(folder);
    if (range_has_files(conn, range.lo, range.hi, 0)) kept.push_back(folder);
  }
  return kept;
}

std::vector<std::pair<std::string, std::size_t>> subdir_sort_keys(const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    keys.emplace_back(unicode::to_lower(paths::to_utf8_lossy(last_component(paths[i]))), i);
  return keys;
}

std::vector<std::string> sort_subdirs(std::vector<std::string> paths) {
  auto keys = subdir_sort_keys(paths);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(paths.size());
  for (const auto& k : keys) sorted.push_back(std::move(paths[k.second]));
  return sorted;
}

}  // namespace tolvy::folders
