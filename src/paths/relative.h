// A file's path relative to its source folder, the input of the drum
// classifier and of the tempo-from-name parser. Folders above the source
// folder never take part. Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "paths/style.h"

namespace tolvy::paths {

// The part of `path` below `root` without leading separators ("" for the root
// itself), or the bare file name when `path` does not lie under `root`. In the
// Windows style a root that looks like a Windows path ("\" inside, or a drive
// colon) is matched ignoring ASCII letter case; otherwise matching is exact.
std::string relative_to_root(std::string_view path, std::string_view root,
                             PathStyle style = kHostStyle);

}  // namespace tolvy::paths
