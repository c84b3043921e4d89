// Excluded folders, and removing a folder from the library or the disk.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "records/deletion.h"
#include "records/folder.h"
#include "util/result.h"

namespace tolvy::commands {

// Removes a folder from the library (by excluding it), or moves it to the
// Trash, or deletes it from disk; the deletion guard approves the path first.
Result<DeleteSummary> delete_folder_files(const std::string& path, DeleteMode mode, App& app, AppDb& db);
// Excludes or re-includes a folder; nullopt takes the current time.
Status set_folder_excluded(const std::string& path, bool excluded, const std::optional<std::int64_t>& excluded_at,
                           AppDb& db);
// The exclusions, newest first, equal times by path.
Result<std::vector<ExcludedFolderDto>> list_excluded_folders(AppDb& db);

}  // namespace tolvy::commands
