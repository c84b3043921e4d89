// The database side of the folder tree: the ordered jumps over the path index
// that visit one row per file directly in a folder and one per known
// sub-folder, the present-file test of a sub-folder's range, and the sort of
// the answer. Uses the caller's connection under the AppDb lock, except the
// pure sort helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::folders {

// The jump statements: the first row at or after the cursor, and the first
// row after it, both below the upper bound, in path order.
inline constexpr const char* kSubdirFirstRowSql =
    "SELECT id, path, is_missing FROM files WHERE path >= ?1 AND path < ?2 ORDER BY path LIMIT 1";
inline constexpr const char* kSubdirNextRowSql =
    "SELECT id, path, is_missing FROM files WHERE path > ?1 AND path < ?2 ORDER BY path LIMIT 1";

struct SubdirFileRow {
  std::int64_t id = 0;
  std::string path;
  bool is_missing = false;  // any non-zero value
};

// The first row of a jump statement run with (cursor, upper bound), or none;
// the database's error text when the step or the row fails.
Result<std::optional<SubdirFileRow>> subdir_file_row(db::Statement& st, const std::string& cursor,
                                                     const std::string& hi);

// True when some row in [lo, hi) has this missing flag; a failing query
// counts as false.
bool range_has_files(db::Connection& conn, const std::string& lo, const std::string& hi, int is_missing);

// The folders, in order, below which at least one present file lies.
std::vector<std::string> keep_subdirs_with_files(db::Connection& conn, const std::vector<std::string>& folders);

// Per path its last component, fully lower-cased (empty without one), with
// the path's position.
std::vector<std::pair<std::string, std::size_t>> subdir_sort_keys(const std::vector<std::string>& paths);

// The paths ordered by subdir_sort_keys, comparing keys by bytes; equal keys
// keep their order.
std::vector<std::string> sort_subdirs(std::vector<std::string> paths);

}  // namespace tolvy::folders
