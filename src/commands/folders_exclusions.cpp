// The exclusion commands and removing a folder from the library, the Trash
// or the disk. Each holds the AppDb lock for its whole body, delete_folder_files
// also across the work on disk, so no scan phase runs in between.
#include "commands/folders_exclusions.h"

#include "folders/exclusions.h"

namespace tolvy::commands {

Status set_folder_excluded(const std::string& path, bool excluded, const std::optional<std::int64_t>& excluded_at,
                           AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return folders::set_folder_excluded(guard.conn(), path, excluded, excluded_at);
}

Result<std::vector<ExcludedFolderDto>> list_excluded_folders(AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return folders::list_excluded_folders(guard.conn());
}

Result<DeleteSummary> delete_folder_files(const std::string& path, DeleteMode mode, App& app, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return folders::delete_folder_files(guard.conn(), path, mode, app.platform);
}

}  // namespace tolvy::commands
