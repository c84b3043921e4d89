// The library's source folders. add_folder runs on a task thread of its own
// because it waits for the folder picker; get_folders runs on the calling
// thread. Each takes the AppDb lock itself.
#pragma once

#include <optional>
#include <vector>

#include "app/state.h"
#include "records/folder.h"
#include "util/result.h"

namespace tolvy::commands {

// Source folders, newest first.
Result<std::vector<FolderDto>> get_folders(AppDb& db);
// Shows the folder picker, then registers the folder; nullopt when the user
// closed the picker.
Result<std::optional<AddFolderResult>> add_folder(App& app, AppDb& db);

}  // namespace tolvy::commands
