// The catalogue's file commands: the file list with its filters, facets,
// counts and statistics, mini waveforms, per-file edits and file deletion.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "records/catalogue.h"
#include "records/deletion.h"
#include "records/file.h"
#include "records/filters.h"
#include "util/result.h"

namespace tolvy::commands {

// Every file the filter selects, in the filter's sort order (no paging).
Result<std::vector<FileDto>> get_files(const FiltersDto& filters, AppDb& db);
// The same list as the JSON text of the answer, written straight from the rows.
Result<std::string> get_files_json(const FiltersDto& filters, AppDb& db);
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
// Stored mini waveforms of the ids that have a row.
Result<MiniPeaks> get_mini_peaks(const std::vector<std::int64_t>& ids, AppDb& db);

// Deletes the files row by row (the Trash is reached through app's platform).
Result<DeleteSummary> delete_files(const std::vector<std::int64_t>& ids, DeleteMode mode, App& app, AppDb& db);
// Number of rows marked missing that were removed.
Result<std::uint64_t> delete_missing_files(AppDb& db);

Status set_favorites(const std::vector<std::int64_t>& ids, bool is_favorite, AppDb& db);
// The file's favourite flag after the call.
Result<bool> toggle_favorite(std::int64_t id, AppDb& db);
// nullopt clears the tempo; refuses a value that is not finite or out of range.
Status set_manual_bpm(std::int64_t id, const std::optional<double>& bpm, AppDb& db);
Status update_comment(std::int64_t id, const std::string& comment, AppDb& db);
Status update_category(std::int64_t id, const std::string& category, AppDb& db);
Status update_categories(const std::vector<std::int64_t>& ids, const std::string& category, AppDb& db);
// Whether the file exists on disk; brings the row's missing flag in line.
Result<bool> check_file_exists(const std::string& path, AppDb& db);
// Shows the file manager's properties dialog through the platform.
Status show_file_properties(const std::string& path, App& app);

}  // namespace tolvy::commands
