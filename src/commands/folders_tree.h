// A source folder's sub-folder tree, read from the disk.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <string>
#include <vector>

#include "app/state.h"
#include "util/result.h"

namespace tolvy::commands {

// The child folders of `path` on disk; syncs missing flags and may send
// "missing-changed".
Result<std::vector<std::string>> get_subdirs(const std::string& path, App& app, AppDb& db);

}  // namespace tolvy::commands
