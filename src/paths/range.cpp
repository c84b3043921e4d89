/*
 * Every range ends up in subtree_range, which appends the separator for the lower bound and the
 * next byte for the upper. For "/a" that gives "/a/" and "/a0": "/a/x" falls inside, "/a" and
 * "/ab" outside.
 */
#include "paths/range.h"

namespace tolvy::paths {

PathRange subtree_range(std::string_view folder, PathStyle style) {
  const char sep = separator(style);
  if (!folder.empty() && folder.back() == sep) folder.remove_suffix(1);
  PathRange r;
  r.lo.reserve(folder.size() + 1);
  r.lo.append(folder).push_back(sep);
  r.hi.reserve(folder.size() + 1);
  r.hi.append(folder).push_back(range_end(style));
  return r;
}

Result<PathRange> scan_area_range(std::string_view area, PathStyle style) {
  if (area.empty()) return err(kEmptyScanArea);
  const char sep = separator(style);
  std::string_view trimmed = area;
  while (!trimmed.empty() && trimmed.back() == sep) trimmed.remove_suffix(1);
  std::string kept(trimmed);
  if (kept.empty()) {
    // subtree_range drops this separator again, giving the bounds "/" and "0".
    kept.push_back(sep);  // the root alone
  } else if (style == PathStyle::Windows && kept.size() < area.size() && kept.back() == ':') {
    kept.push_back(sep);  // "C:\\\" is the drive root "C:\"
  }
  return subtree_range(kept, style);
}

bool in_range(const PathRange& range, std::string_view path) {
  return path >= std::string_view(range.lo) && path < std::string_view(range.hi);
}

}  // namespace tolvy::paths
