/*
 * Trims a folder path by shrinking the view, copying only what remains.
 */
#include "paths/trim.h"

namespace tolvy::paths {

Result<std::string> trim_folder_path(std::string_view path, PathStyle style) {
  const char sep = separator(style);
  while (!path.empty() && path.back() == sep) path.remove_suffix(1);
  // With '/' as separator, "//" is refused here, while "/a//" passes as "/a".
  if (path.empty()) return err(kEmptyPath);
  return std::string(path);
}

}  // namespace tolvy::paths
