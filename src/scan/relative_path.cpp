/*
 * Splits paths into components and compares those, so doubled slashes, "." pieces and a trailing
 * slash make no difference. No file system is asked, and ".." is kept as an ordinary component.
 */
#include "scan/relative_path.h"

#include <vector>

namespace tolvy::scan {
namespace {

// Components as a path parser sees them: empty pieces and "." dropped.
std::vector<std::string_view> components(std::string_view p) {
  // The pieces are views into `p`, whose text must outlive them; "/a//./b/" gives "a" and "b".
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    const std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j;
  }
  return out;
}

}  // namespace

std::string_view file_name_of(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty() || parts.back() == "..") return {};
  return parts.back();
}

std::string path_below_root(std::string_view path, std::string_view root) {
  const bool path_abs = !path.empty() && path.front() == '/';
  const bool root_abs = !root.empty() && root.front() == '/';
  const auto p = components(path);
  const auto r = components(root);
  // Splitting drops the leading slash, so absolute and relative are compared separately. The size
  // test keeps p[i] in range.
  bool under = path_abs == root_abs && r.size() <= p.size();
  for (std::size_t i = 0; under && i < r.size(); ++i) under = p[i] == r[i];
  if (!under) return std::string(file_name_of(path));
  std::string out;
  for (std::size_t i = r.size(); i < p.size(); ++i) {
    if (!out.empty()) out += '/';
    out.append(p[i]);
  }
  return out;
}

}  // namespace tolvy::scan
