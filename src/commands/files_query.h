// The file list with its filters, facets, counts and statistics.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "catalogue/answer_buffer.h"
#include "records/catalogue.h"
#include "records/file.h"
#include "records/filters.h"
#include "util/result.h"

namespace tolvy::commands {

// Every file the filter selects, in the filter's sort order (no paging).
Result<std::vector<FileDto>> get_files(const FiltersDto& filters, AppDb& db);
// The same list as the JSON text of the answer, written straight from the rows.
Result<catalogue::JsonText> get_files_json(const FiltersDto& filters, AppDb& db);
// The facets of the files of one folder scope, search and sidebar filter.
Result<FilterOptions> get_filter_options(const std::optional<std::int64_t>& folder_id,
                                         const std::optional<std::string>& subdir_path,
                                         const std::optional<std::string>& search,
                                         const std::optional<std::string>& sidebar_filter, AppDb& db);
Result<SidebarCounts> get_sidebar_counts(AppDb& db);
Result<LibraryStats> get_stats(AppDb& db);
Result<CollectionStats> get_collection_stats(AppDb& db);
// Present files below each given path.
Result<FolderFileCounts> get_folder_file_counts(const std::vector<std::string>& paths, AppDb& db);

}  // namespace tolvy::commands
