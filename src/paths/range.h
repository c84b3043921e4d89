// Folder path ranges. The contents of a folder are never found by walking:
// every folder-scoped query selects the paths in the folder's half-open byte
// range [folder + separator, folder + next byte), which the path index answers
// directly. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "paths/style.h"
#include "util/result.h"

namespace tolvy::paths {

inline constexpr const char* kEmptyScanArea = "The scan area path cannot be empty";

// A path X lies in the range when lo <= X < hi, compared by bytes (SQLite's
// default collation: "path >= lo AND path < hi").
struct PathRange {
  std::string lo;
  std::string hi;
  bool operator==(const PathRange&) const = default;
};

// The range of everything below `folder` at any depth; exactly one trailing
// separator of `folder` is dropped first. Never fails.
PathRange subtree_range(std::string_view folder, PathStyle style = kHostStyle);

// The range of a scan area: every trailing separator removed, but a lone root
// (and, in the Windows style, the separator after a drive colon) kept. Refuses
// an empty area with kEmptyScanArea.
Result<PathRange> scan_area_range(std::string_view area, PathStyle style = kHostStyle);

// True when `path` lies in `range`.
bool in_range(const PathRange& range, std::string_view path);

}  // namespace tolvy::paths
