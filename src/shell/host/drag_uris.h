// The file URIs a drag out of the window offers: one per stored path whose
// file is still on disk, each percent-encoding the exact bytes of the name
// (paths::disk_from_stored), so a drop target opens the file that was
// scanned even when its name is not UTF-8. Reads the file system only; safe
// from any thread.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace tolvy::shell {

// "file://" URIs for the stored `paths`, in order; a path whose regular file
// is gone is left out. "There is no file to drag" for an empty list, "Not an
// absolute path: {path}" for a relative one, "None of the files to drag is
// on disk" when nothing is left.
Result<std::vector<std::string>> file_drag_uris(const std::vector<std::string>& paths);

}  // namespace tolvy::shell
