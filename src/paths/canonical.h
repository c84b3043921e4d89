// Canonical paths: a path resolved through the file system (links and "."
// and ".." followed, as the file system records each component) and the
// component-wise test of whether one such path lies inside another. Both are
// safe from any thread; resolving reads the disk.
#pragma once

#include <string>
#include <string_view>

#include "paths/style.h"
#include "util/result.h"

namespace tolvy::paths {

// The canonical absolute form of `path` (realpath), or the system's error text
// in os_error_text form. A path holding a NUL byte is refused as invalid
// rather than cut short.
Result<std::string> canonical_path(const std::string& path);

// True when `path` equals `folder` or begins with all of its components
// (so "/a/Drums2" is not inside "/a/Drums"). Empty components are ignored;
// an absolute path is never inside a relative folder, nor the reverse.
bool lies_within(std::string_view path, std::string_view folder, PathStyle style = kHostStyle);

}  // namespace tolvy::paths
