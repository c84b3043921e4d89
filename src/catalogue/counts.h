// Whole-library counts: the sidebar's four numbers, the status bar's totals
// and the number of present files below each folder of the tree. The caller
// holds the library lock; nothing is written.
#pragma once

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::catalogue {

// Present, favourite and commented present files, and missing files.
Result<SidebarCounts> query_sidebar_counts(db::Connection& conn);
// Number, total size and total duration of the present files.
Result<LibraryStats> query_library_stats(db::Connection& conn);
// How folder counts are reached; every plan gives the same answer.
enum class FolderCountPlan {
  Auto,       // by the share of the table the folders cover
  PerFolder,  // one range statement per folder
  OnePass,    // one pass over the present paths
};

// Each path as given (once) to the number of present files below it; the
// database's text and no map on failure.
Result<FolderFileCounts> query_folder_file_counts(db::Connection& conn, const std::vector<std::string>& paths,
                                                  FolderCountPlan plan = FolderCountPlan::Auto);

}  // namespace tolvy::catalogue
