/*
 * Checks paths in layers, each returning the first refusal it meets: check_absolute_path rejects
 * NUL bytes and relative paths, check_stored_path adds the dot-component test, and
 * check_picked_folder finally looks at the disk. The first two inspect only the text, so they also
 * accept paths where nothing exists.
 */
#include "paths/absolute.h"

#include <sys/stat.h>

namespace tolvy::paths {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_absolute_path(std::string_view path, PathStyle style) {
  if (path.empty()) return false;
  if (style == PathStyle::Posix) return path.front() == '/';
  // Two leading separators are enough for a share; what follows them is not checked.
  if (path.size() >= 2 && is_any_separator(path[0], style) && is_any_separator(path[1], style)) return true;
  // Both "C:" and "C:x" fail here, as neither has a separator after the colon.
  return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_any_separator(path[2], style);
}

namespace {

// The path as it may appear in a message: a NUL would end the text early in
// whatever shows it.
std::string shown(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

}  // namespace

std::string not_absolute_text(std::string_view path) { return "The path must be absolute: " + shown(path); }

std::string dot_component_text(std::string_view path) {
  // The path is quoted raw; check_stored_path gets here only after NUL bytes were refused.
  return "The path must not contain '.' or '..' components: " + std::string(path);
}

bool has_dot_component(std::string_view path, PathStyle style) {
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !is_any_separator(path[j], style)) ++j;
    // For "/a/../b" the components are "", "a" and "..", which matches; "a..b" is one component
    // and does not.
    const std::string_view c = path.substr(i, j - i);
    if (c == "." || c == "..") return true;
    i = j + 1;
  }
  return false;
}

Status check_absolute_path(std::string_view path, PathStyle style) {
  if (path.find('\0') != std::string_view::npos) {
    return err("The path must not contain a NUL character: " + shown(path), ErrorCode::Invalid);
  }
  if (!is_absolute_path(path, style)) return err(not_absolute_text(path), ErrorCode::Invalid);
  return {};
}

Status check_stored_path(std::string_view path, PathStyle style) {
  TOLVY_TRY(check_absolute_path(path, style));
  if (has_dot_component(path, style)) return err(dot_component_text(path), ErrorCode::Invalid);
  return {};
}

Status check_picked_folder(std::string_view path) {
  TOLVY_TRY(check_stored_path(path));
  struct stat st {};
  // stat needs a terminated string, which a string_view does not guarantee.
  const std::string p(path);
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return err("The chosen folder does not exist or is not a folder: " + p, ErrorCode::NotFound);
  }
  return {};
}

}  // namespace tolvy::paths
