// A file's path relative to its source folder, the input of the drum
// classifier and of the tempo-from-name parser, so that a scan of a
// sub-folder reads exactly what a scan of the whole source reads. Folders
// above the source folder never take part. Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "paths/style.h"

namespace tolvy::paths {

// The part of `path` below `root` ("" for the root itself), or the last
// component of `path` when it does not lie under `root`. Paths are compared
// component by component: runs of separators and "." components count for
// nothing, in the answer too, and each component kept is joined by the
// separator that preceded it. A root of separators alone (or none) holds
// every path. In the Windows style a root that looks like a Windows path ("\"
// inside, or a drive colon) is matched ignoring ASCII letter case; otherwise
// matching is exact.
std::string relative_to_root(std::string_view path, std::string_view root,
                             PathStyle style = kHostStyle);

// The last component of `path`, or "" when it has none (a root) or it is "..".
std::string_view file_name_of(std::string_view path, PathStyle style = kHostStyle);

}  // namespace tolvy::paths
