// The database side of the folder tree: bringing the missing flags below a
// listed folder up to date, the present-file test of a sub-folder's range,
// and the sort of the answer. Uses the caller's connection under the AppDb
// lock, except the pure sort helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "folders/listing.h"
#include "paths/range.h"
#include "util/result.h"

namespace tolvy::folders {

// What a sync of the missing flags changed, added to across its phases.
struct MissingFlagCounts {
  std::uint64_t marked = 0;
  std::uint64_t restored = 0;
};

// The first database phase of get_subdirs, on the folder `range` whose
// `listing` was read without the lock. When every entry could be read, one
// row per file directly in the folder and one per known sub-folder is
// visited (each sub-folder's whole range skipped with a single jump): files
// gone from disk are marked, files back on disk restored, and every known
// sub-folder gone from disk has all its rows marked, in one transaction.
// Answers the paths still marked missing anywhere below the folder, for the
// caller to look for on disk without the lock.
Result<std::vector<std::string>> sync_missing_flags(db::Connection& conn, const paths::PathRange& range,
                                                   const FolderListing& listing, MissingFlagCounts& counts);

// The second phase: clears the flag of the rows at `found_again` (500 paths
// a statement, one transaction, counting only rows really changed), then
// answers the sub-folders `dirs` that hold a present file, sorted.
Result<std::vector<std::string>> restore_and_list_subdirs(db::Connection& conn,
                                                          const std::vector<std::string>& found_again,
                                                          const std::vector<std::string>& dirs,
                                                          MissingFlagCounts& counts);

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
