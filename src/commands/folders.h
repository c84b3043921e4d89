// The folder commands: the library's source folders, their sub-folder tree,
// excluded folders and removing a folder from the library or the disk.
// add_folder runs on a task thread of its own because it waits for the folder
// picker; the others run on the calling thread. Each takes the AppDb lock
// itself.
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

// Source folders, newest first.
Result<std::vector<FolderDto>> get_folders(AppDb& db);
// Shows the folder picker, then registers the folder; nullopt when the user
// closed the picker.
Result<std::optional<AddFolderResult>> add_folder(App& app, AppDb& db);
// The child folders of `path` on disk; syncs missing flags and may send
// "missing-changed".
Result<std::vector<std::string>> get_subdirs(const std::string& path, App& app, AppDb& db);
// Removes a folder from the library (by excluding it), or moves it to the
// Trash, or deletes it from disk; the deletion guard approves the path first.
Result<DeleteSummary> delete_folder_files(const std::string& path, DeleteMode mode, App& app, AppDb& db);
// Excludes or re-includes a folder; nullopt takes the current time.
Status set_folder_excluded(const std::string& path, bool excluded, const std::optional<std::int64_t>& excluded_at,
                           AppDb& db);
// The exclusions, newest first, equal times by path.
Result<std::vector<ExcludedFolderDto>> list_excluded_folders(AppDb& db);

}  // namespace tolvy::commands
