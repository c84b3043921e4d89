#include "paths/relative.h"

namespace tolvy::paths {
namespace {

std::string_view strip_leading_separators(std::string_view s, PathStyle style) {
  while (!s.empty() && is_any_separator(s.front(), style)) s.remove_prefix(1);
  return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with(std::string_view s, std::string_view prefix, bool ignore_case) {
  if (s.size() < prefix.size()) return false;
  if (!ignore_case) return s.substr(0, prefix.size()) == prefix;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

}  // namespace

std::string relative_to_root(std::string_view path, std::string_view root, PathStyle style) {
  while (!root.empty() && is_any_separator(root.back(), style)) root.remove_suffix(1);
  if (root.empty()) return std::string(strip_leading_separators(path, style));

  const bool ignore_case = style == PathStyle::Windows &&
                           (root.find('\\') != std::string_view::npos ||
                            (root.size() >= 2 && root[1] == ':'));
  if (starts_with(path, root, ignore_case) &&
      (path.size() == root.size() || is_any_separator(path[root.size()], style))) {
    return std::string(strip_leading_separators(path.substr(root.size()), style));
  }

  std::size_t last = std::string_view::npos;
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_any_separator(path[i - 1], style)) {
      last = i - 1;
      break;
    }
  }
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

}  // namespace tolvy::paths
