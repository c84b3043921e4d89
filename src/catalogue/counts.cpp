#include "catalogue/counts.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/filter_scope.h"
#include "paths/range.h"
#include "paths/style.h"

namespace tolvy::catalogue {
namespace {


// Each sidebar view's files counted in one pass, in the order of the views.
std::string sidebar_counts_sql() {
  std::string sql = "SELECT ";
  for (const SidebarView& view : kSidebarViews) {
    if (&view != &kSidebarViews.front()) sql += ", ";
    sql.append("COALESCE(SUM(CASE WHEN ").append(view.condition).append(" THEN 1 ELSE 0 END), 0)");
  }
  return sql + " FROM files";
}

constexpr const char* kLibraryStatsSql =
    "SELECT COUNT(*), COALESCE(SUM(file_size), 0), COALESCE(SUM(duration), 0.0) FROM files WHERE is_missing = 0";

constexpr const char* kFolderCountSql = "SELECT COUNT(*) FROM files WHERE path >= ?1 AND path < ?2 AND is_missing = 0";
// Rows in a range whatever their flags: answered from the path index alone.
constexpr const char* kRangeRowsSql = "SELECT COUNT(*) FROM files WHERE path >= ?1 AND path < ?2";
constexpr const char* kAllRowsSql = "SELECT COUNT(*) FROM files";
constexpr const char* kPresentPathsSql = "SELECT path FROM files WHERE is_missing = 0";

// Counting one row of a range costs a seek into the table, about three times
// what one row of a full pass costs (measured on 100,000 files); past that
// share of the table, one pass that matches every present path against all
// folders is cheaper.
constexpr std::int64_t kSeekToPassCost = 3;

// One requested folder: its range and, once known, its count.
struct Folder {
  paths::PathRange range;
  std::int64_t rows = 0;   // rows in the range, any flag
  std::int64_t count = 0;  // present rows in the range
};

Result<std::int64_t> count_range(db::Statement& st, const paths::PathRange& range) {
  st.bind(1, range.lo).bind(2, range.hi);
  TOLVY_ASSIGN(const auto n, db::query_row(st, [](db::Statement& s) { return s.get_i64(0); }));
  TOLVY_TRY(st.reset());
  return n;
}

// One exact statement per folder that has rows at all.
Status count_by_ranges(db::Connection& conn, std::vector<Folder>& folders) {
  TOLVY_ASSIGN(auto st, conn.prepare(kFolderCountSql));
  for (auto& f : folders) {
    if (f.rows == 0) continue;
    TOLVY_ASSIGN(f.count, count_range(st, f.range));
  }
  return {};
}

// One pass over the present paths: a path lies in folder F exactly when it
// begins with F and a separator, so each separator of the path ends one
// candidate folder, looked up by that prefix.
Status count_in_one_pass(db::Connection& conn, std::vector<Folder>& folders) {
  const char sep = paths::separator(paths::kHostStyle);
  std::unordered_map<std::string_view, Folder*> by_prefix;
  std::vector<bool> prefix_lengths;
  for (auto& f : folders) {
    const std::string_view prefix = std::string_view(f.range.lo).substr(0, f.range.lo.size() - 1);
    by_prefix.emplace(prefix, &f);
    if (prefix_lengths.size() <= prefix.size()) prefix_lengths.resize(prefix.size() + 1);
    prefix_lengths[prefix.size()] = true;
  }
  TOLVY_ASSIGN(auto st, conn.prepare(kPresentPathsSql));
  return db::for_each_row(st, [&](db::Statement& row) -> Status {
    if (row.column_type(0) != SQLITE_TEXT) return {};  // a blob never falls in a text range
    const std::string_view path = row.text_view(0);
    const std::size_t longest = std::min(path.size(), prefix_lengths.size());
    for (std::size_t i = 0; i < longest; ++i) {
      if (path[i] != sep || !prefix_lengths[i]) continue;
      const auto found = by_prefix.find(path.substr(0, i));
      if (found != by_prefix.end()) ++found->second->count;
    }
    return {};
  });
}

}  // namespace

Result<SidebarCounts> query_sidebar_counts(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(sidebar_counts_sql()));
  return db::query_row(st, [](db::Statement& s) -> Result<SidebarCounts> {
    SidebarCounts c;
    TOLVY_ASSIGN(c.all, s.get_i64(0));
    TOLVY_ASSIGN(c.favorites, s.get_i64(1));
    TOLVY_ASSIGN(c.with_comments, s.get_i64(2));
    TOLVY_ASSIGN(c.missing, s.get_i64(3));
    return c;
  });
}

Result<LibraryStats> query_library_stats(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kLibraryStatsSql));
  return db::query_row(st, [](db::Statement& s) -> Result<LibraryStats> {
    LibraryStats c;
    TOLVY_ASSIGN(c.total_files, s.get_i64(0));
    TOLVY_ASSIGN(c.total_size, s.get_i64(1));
    TOLVY_ASSIGN(c.total_duration, s.get_f64(2));
    return c;
  });
}

// The count of every folder is the one exact statement's; how it is reached
// depends on how much of the table the folders cover, which the path index
// tells without touching the table.
Result<FolderFileCounts> query_folder_file_counts(db::Connection& conn, const std::vector<std::string>& paths,
                                                  FolderCountPlan plan) {
  FolderFileCounts out;
  if (paths.empty()) return out;
  std::vector<Folder> folders;
  std::unordered_map<std::string, std::size_t> folder_of_lower_bound;
  std::vector<std::size_t> folder_of_path;
  folder_of_path.reserve(paths.size());
  for (const auto& path : paths) {
    paths::PathRange range = paths::subtree_range(path);
    const auto [it, added] = folder_of_lower_bound.emplace(range.lo, folders.size());
    if (added) folders.push_back(Folder{std::move(range)});
    folder_of_path.push_back(it->second);
  }

  std::int64_t covered = 0;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kRangeRowsSql));
    for (auto& f : folders) {
      TOLVY_ASSIGN(f.rows, count_range(st, f.range));
      covered += f.rows;
    }
  }
  if (covered > 0) {
    TOLVY_ASSIGN(auto st, conn.prepare(kAllRowsSql));
    TOLVY_ASSIGN(const auto all_rows, db::query_row(st, [](db::Statement& s) { return s.get_i64(0); }));
    const bool one_pass =
        plan == FolderCountPlan::Auto ? covered * kSeekToPassCost > all_rows : plan == FolderCountPlan::OnePass;
    if (one_pass) {
      TOLVY_TRY(count_in_one_pass(conn, folders));
    } else {
      TOLVY_TRY(count_by_ranges(conn, folders));
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) out.counts[paths[i]] = folders[folder_of_path[i]].count;
  return out;
}

}  // namespace tolvy::catalogue
