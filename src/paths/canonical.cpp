/*
 * Resolving asks the file system, while the containment test only compares text. The test takes
 * "." and ".." as ordinary names, so its answer reflects the disk only for paths that were
 * resolved first.
 */
#include "paths/canonical.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "paths/os_error.h"

namespace tolvy::paths {
namespace {

std::vector<std::string_view> components(std::string_view p, PathStyle style) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && is_any_separator(p[i], style)) ++i;
    std::size_t j = i;
    while (j < p.size() && !is_any_separator(p[j], style)) ++j;
    // The pieces are views into p, which must outlive them; "/a//b/" gives "a" and "b".
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

Result<std::string> canonical_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  errno = 0;
  // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return err(os_error_text(errno ? errno : ENOENT));
  return std::string(resolved.get());
}

bool lies_within(std::string_view path, std::string_view folder, PathStyle style) {
  const bool path_abs = !path.empty() && is_any_separator(path.front(), style);
  const bool folder_abs = !folder.empty() && is_any_separator(folder.front(), style);
  if (path_abs != folder_abs) return false;
  const auto p = components(path, style);
  const auto f = components(folder, style);
  // The root "/" has no components, so it holds every absolute path.
  if (f.size() > p.size()) return false;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (p[i] != f[i]) return false;
  return true;
}

}  // namespace tolvy::paths
