// The library's source folders. add_folder's folder picker waits off the
// command thread (the dispatcher schedules it so); what the user picked is
// then registered here on the calling thread, as get_folders runs. Each takes
// the AppDb lock itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "records/folder.h"
#include "util/result.h"

namespace tolvy::commands {

// Source folders, newest first.
Result<std::vector<FolderDto>> get_folders(AppDb& db);
// Registers the folder the picker answered; nullopt when the user closed the
// picker (`picked` nullopt).
Result<std::optional<AddFolderResult>> add_folder(const std::optional<std::string>& picked, AppDb& db);

}  // namespace tolvy::commands
