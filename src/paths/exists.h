// Whether a file is present on disk, for the missing-file checks. Reads
// only the file system; safe from any thread.
#pragma once

#include <string>

#include "util/result.h"

namespace tolvy::paths {

// True for an existing regular file (links followed); false for a folder or
// anything else, and when the path or a folder on its way does not exist.
// Any other failure is "Could not check the file '{path}': {system error}".
Result<bool> file_exists_on_disk(const std::string& path);

}  // namespace tolvy::paths
