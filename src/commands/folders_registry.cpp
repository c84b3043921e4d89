// The registry commands: listing the source folders and adding one through
// the folder picker.
#include "commands/folders_registry.h"

#include "folders/registry.h"
#include "paths/absolute.h"
#include "paths/byte_names.h"
#include "util/clock.h"

namespace tolvy::commands {

Result<std::vector<FolderDto>> get_folders(AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return folders::list_folders(guard.conn());
}

Result<std::optional<AddFolderResult>> add_folder(const std::optional<std::string>& picked, AppDb& db) {
  if (!picked) return std::optional<AddFolderResult>{};
  // Whatever host asked, only an existing folder named by its absolute path
  // is stored: a relative one would be scanned against the working folder.
  TOLVY_TRY(paths::check_picked_folder(*picked));
  const std::string path = paths::stored_from_disk(*picked);
  const std::int64_t now = util::now_unix_seconds();

  TOLVY_ASSIGN(auto guard, db.lock());
  TOLVY_ASSIGN(auto result, folders::register_folder(guard.conn(), path, now));
  return std::optional<AddFolderResult>(std::move(result));
}

}  // namespace tolvy::commands
