/*
 * Trims, compares and shortens folder paths as text, following the separator rules of the given
 * style.
 */
#include "folders/source_paths.h"

#include "paths/range.h"
#include "paths/trim.h"
#include "paths/utf8.h"

namespace tolvy::folders {

Result<std::string> trim_picked_folder(std::string_view path, paths::PathStyle style) {
  if (path.empty()) return err(paths::kEmptyPath);
  const char sep = paths::separator(style);
  std::string_view kept = path;
  while (!kept.empty() && kept.back() == sep) kept.remove_suffix(1);
  std::string out(kept);
  // "/" and "///" both trim to nothing, so one separator is put back.
  if (out.empty()) {
    out.push_back(sep);  // the root alone
  } else if (style == paths::PathStyle::Windows && kept.size() < path.size() && out.back() == ':') {
    out.push_back(sep);  // "D:\" stays a drive root, not the drive's current folder
  }
  return out;
}

bool is_strictly_inside(std::string_view path, std::string_view source, paths::PathStyle style) {
  // Equality is tested apart, so the result does not depend on whether the range takes in the
  // source itself.
  return path != source && paths::in_range(paths::subtree_range(source, style), path);
}

std::string file_name_str(std::string_view path, paths::PathStyle style) {
  std::string_view p = path;
  while (!p.empty() && paths::is_any_separator(p.back(), style)) p.remove_suffix(1);
  // Walks back to the last separator: "/x/Drums/" has lost its trailing one by now and yields
  // "Drums".
  std::size_t start = p.size();
  while (start > 0 && !paths::is_any_separator(p[start - 1], style)) --start;
  const std::string_view name = p.substr(start);
  const bool is_drive = style == paths::PathStyle::Windows && start == 0 && name.size() == 2 && name[1] == ':';
  // These cases have no usable short name, so the caller gets the path exactly as passed, trailing
  // separators included.
  if (name.empty() || name == ".." || is_drive || !paths::is_valid_utf8(name)) return std::string(path);
  return std::string(name);
}

}  // namespace tolvy::folders
