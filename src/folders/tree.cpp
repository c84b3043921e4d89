/*
 * Brings the missing flags of file rows in line with a folder listing and works out which
 * sub-folders still hold present files. It runs in two steps. The first compares the folder's
 * direct children with the listing and returns the paths still flagged missing below it. The
 * second takes the paths found again, clears their flags, then filters and sorts the sub-folders.
 * Both steps add to the caller's counts, and only after their transaction has committed.
 */
#include "folders/tree.h"

#include <algorithm>
#include <unordered_set>

#include "folders/missing_flags.h"
#include "paths/range.h"
#include "util/unicode.h"

namespace tolvy::folders {
namespace {

constexpr const char* kRangeHasFilesSql =
    "SELECT 1 FROM files WHERE path >= ?1 AND path < ?2 AND is_missing = ?3 LIMIT 1";
// Rows already flagged are left out, so the statement's change count holds only newly missing
// files.
constexpr const char* kMarkVanishedSql =
    "UPDATE files SET is_missing = 1 WHERE path >= ?1 AND path < ?2 AND is_missing = 0";
constexpr const char* kMissingPathsSql = "SELECT path FROM files WHERE is_missing = 1 AND path >= ?1 AND path < ?2";
constexpr std::size_t kRestoreChunk = 500;

// The jump statements: the first row at or after the cursor, and the first
// row after it, both below the upper bound, in path order.
constexpr const char* kSubdirFirstRowSql =
    "SELECT id, path, is_missing FROM files WHERE path >= ?1 AND path < ?2 ORDER BY path LIMIT 1";
// The strict comparison moves past a file row already handled; with >= the walk would return the
// same row forever.
constexpr const char* kSubdirNextRowSql =
    "SELECT id, path, is_missing FROM files WHERE path > ?1 AND path < ?2 ORDER BY path LIMIT 1";

struct SubdirFileRow {
  std::int64_t id = 0;
  std::string path;
  bool is_missing = false;  // any non-zero value
};

// The first row of a jump statement run with (cursor, upper bound), or none;
// the database's error text when the step or the row fails.
Result<std::optional<SubdirFileRow>> subdir_file_row(db::Statement& st, const std::string& cursor,
                                                     const std::string& hi) {
  // The walk runs the same two statements over and over, and SQLite refuses new bindings on a
  // statement that has been stepped and not reset.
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

// One row per file directly in the folder and one per known sub-folder:
// each sub-folder's whole range is skipped with a single jump. Files gone
// from disk are marked, files back on disk restored, and every known
// sub-folder gone from disk has all its rows marked, in one transaction.
Status sync_direct_children(db::Connection& conn, const paths::PathRange& range,
                            const FolderListing& listing, MissingFlagCounts& counts) {
  const char sep = paths::separator(paths::kHostStyle);
  const std::unordered_set<std::string> dirs(listing.dirs.begin(), listing.dirs.end());
  TOLVY_ASSIGN(auto first, conn.prepare(kSubdirFirstRowSql));
  TOLVY_ASSIGN(auto next, conn.prepare(kSubdirNextRowSql));

  // Differences are only collected during the walk and written after it, so the rows do not change
  // under the cursor.
  std::vector<std::int64_t> to_mark;
  std::vector<std::int64_t> to_restore;
  std::vector<paths::PathRange> vanished;
  std::string cursor = range.lo;
  bool from_first = true;
  for (;;) {
    TOLVY_ASSIGN(auto row, subdir_file_row(from_first ? first : next, cursor, range.hi));
    if (!row) break;
    // Every row returned is taken to begin with range.lo, so what follows is the path relative to
    // the folder.
    const std::string_view rest = std::string_view(row->path).substr(range.lo.size());
    const std::size_t at = rest.find(sep);
    if (at != std::string_view::npos) {
      // With range.lo "/x/" and the row "/x/Drums/a.wav", the separator is found at 5 and the
      // child is "/x/Drums".
      const std::string child = row->path.substr(0, range.lo.size() + at);
      // A child listed among the other entries, such as a link to a folder, is not vanished: the
      // rows below it keep their flags.
      if (!dirs.contains(child) && !listing.others.contains(child)) vanished.push_back(paths::subtree_range(child));
      cursor = child;
      cursor.push_back(paths::range_end(paths::kHostStyle));
      // The upper end of a range is exclusive, so a row exactly at the new cursor is not below
      // this child and the inclusive statement has to run next.
      from_first = true;
    } else {
      // Only the other entries count as files, so a row whose path is now a real sub-folder is
      // marked missing.
      const bool on_disk = listing.others.contains(row->path);
      if (on_disk && row->is_missing) to_restore.push_back(row->id);
      if (!on_disk && !row->is_missing) to_mark.push_back(row->id);
      cursor = std::move(row->path);
      from_first = false;
    }
  }
  // A folder that already matches its listing costs no write transaction.
  if (to_mark.empty() && to_restore.empty() && vanished.empty()) return {};

  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  TOLVY_TRY(set_missing_flags(conn, to_mark, 1));
  TOLVY_TRY(set_missing_flags(conn, to_restore, 0));
  std::uint64_t vanished_rows = 0;
  if (!vanished.empty()) {
    TOLVY_ASSIGN(auto mark, conn.prepare(kMarkVanishedSql));
    for (const auto& r : vanished) {
      TOLVY_TRY(mark.reset());
      mark.bind(1, r.lo).bind(2, r.hi);
      TOLVY_ASSIGN(const int changed, mark.run());
      vanished_rows += static_cast<std::uint64_t>(changed);
    }
  }
  TOLVY_TRY(tx.commit());
  // The two id lists hold only rows whose flag differed, so their sizes serve as counts; vanished
  // ranges need the database's own count. A failure before this point leaves the caller's counts
  // untouched.
  counts.marked += vanished_rows + to_mark.size();
  counts.restored += to_restore.size();
  return {};
}

// Looks at the whole range at any depth, not just at direct children.
Result<std::vector<std::string>> missing_paths_below(db::Connection& conn, const paths::PathRange& range) {
  TOLVY_ASSIGN(auto st, conn.prepare(kMissingPathsSql));
  st.bind(1, range.lo).bind(2, range.hi);
  return db::query_texts(st);
}

// Clears the flag of the missing rows at these paths, 500 paths a statement,
// in one transaction; counts only rows really changed (a scan may have
// restored some meanwhile).
Status restore_paths(db::Connection& conn, const std::vector<std::string>& found, MissingFlagCounts& counts) {
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  std::uint64_t restored = 0;
  for (std::size_t start = 0; start < found.size(); start += kRestoreChunk) {
    const std::size_t count = std::min(kRestoreChunk, found.size() - start);
    std::string sql = "UPDATE files SET is_missing = 0 WHERE is_missing = 1 AND path IN (";
    sql += db::placeholders(count) + ")";
    // Prepared anew for each chunk because the last one may have fewer placeholders.
    TOLVY_ASSIGN(auto st, conn.prepare(sql));
    for (std::size_t i = 0; i < count; ++i) st.push(found[start + i]);
    TOLVY_ASSIGN(const int changed, st.run());
    restored += static_cast<std::uint64_t>(changed);
  }
  TOLVY_TRY(tx.commit());
  counts.restored += restored;
  return {};
}

std::string_view last_component(std::string_view path) {
  const char sep = paths::separator(paths::kHostStyle);
  while (!path.empty() && path.back() == sep) path.remove_suffix(1);
  // "/x/Drums" gives "Drums"; a path without a separator is its own last component, and the root
  // gives an empty one.
  const std::size_t at = path.rfind(sep);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

// A database error reads as no files, so the caller cannot tell a failure from an empty range.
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
    // One present file at any depth keeps the folder; a folder whose rows are all missing is
    // dropped, as is one without rows.
    if (range_has_files(conn, range.lo, range.hi, 0)) kept.push_back(folder);
  }
  return kept;
}

// Pairs the lower-cased last component with the path's index, so sorting the keys leaves the paths
// in place until the order is known.
std::vector<std::pair<std::string, std::size_t>> subdir_sort_keys(const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    keys.emplace_back(unicode::to_lower(last_component(paths[i])), i);
  return keys;
}

std::vector<std::string> sort_subdirs(std::vector<std::string> paths) {
  auto keys = subdir_sort_keys(paths);
  // Names that differ only in case, such as "Drums" and "drums", have equal keys and keep their
  // input order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(paths.size());
  // Each index occurs once among the keys, so no path is moved from twice.
  for (const auto& k : keys) sorted.push_back(std::move(paths[k.second]));
  return sorted;
}

Result<std::vector<std::string>> sync_missing_flags(db::Connection& conn, const paths::PathRange& range,
                                                   const FolderListing& listing, MissingFlagCounts& counts) {
  // An unreadable entry is absent from the listing and its row would look gone from disk. With
  // even one of them the comparison is skipped, and the paths already flagged are still returned.
  if (listing.unreadable == 0) TOLVY_TRY(sync_direct_children(conn, range, listing, counts));
  return missing_paths_below(conn, range);
}

Result<std::vector<std::string>> restore_and_list_subdirs(db::Connection& conn,
                                                          const std::vector<std::string>& found_again,
                                                          const std::vector<std::string>& dirs,
                                                          MissingFlagCounts& counts) {
  // Restoring has to come before the filter, which looks for rows not flagged missing: a
  // sub-folder whose only files have just come back would otherwise be left out.
  if (!found_again.empty()) TOLVY_TRY(restore_paths(conn, found_again, counts));
  return sort_subdirs(keep_subdirs_with_files(conn, dirs));
}

}  // namespace tolvy::folders
