/*
 * Both public functions split their paths into components that remember the separator before them,
 * then answer from those lists. The relative path is whatever remains after the root's components
 * match one by one, rejoined with the remembered separators; without a match the file name stands
 * in. ".." is compared as text, not resolved.
 */
#include "paths/relative.h"

#include <vector>

namespace tolvy::paths {
namespace {

struct Component {
  // A view into the parsed path, valid only as long as that path's bytes.
  std::string_view text;
  char separator;  // the byte before it, or 0 at the start
};

// Components as a path parser sees them: empty pieces and "." dropped.
std::vector<Component> components(std::string_view p, PathStyle style) {
  std::vector<Component> out;
  std::size_t i = 0;
  while (i < p.size()) {
    // In a run the last separator wins: in the Windows style "a\/b" gives "b" the separator "/".
    char sep = 0;
    while (i < p.size() && is_any_separator(p[i], style)) sep = p[i++];
    std::size_t j = i;
    while (j < p.size() && !is_any_separator(p[j], style)) ++j;
    const std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back({c, sep});
    i = j;
  }
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same(std::string_view a, std::string_view b, bool ignore_case) {
  if (!ignore_case) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string joined(const std::vector<Component>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    // The first piece kept gets no separator, so "/src/kits/a.wav" below "/src" gives
    // "kits/a.wav".
    if (i > from) out += parts[i].separator;
    out.append(parts[i].text);
  }
  return out;
}

}  // namespace

std::string_view file_name_of(std::string_view path, PathStyle style) {
  const auto parts = components(path, style);
  if (parts.empty() || parts.back().text == "..") return {};
  return parts.back().text;
}

std::string relative_to_root(std::string_view path, std::string_view root, PathStyle style) {
  const auto p = components(path, style);
  const auto r = components(root, style);
  // A root of separators alone holds every path, relative ones included.
  if (r.empty()) return joined(p, 0);

  const bool ignore_case = style == PathStyle::Windows &&
                           (root.find('\\') != std::string_view::npos ||
                            (root.size() >= 2 && root[1] == ':'));
  const bool path_abs = !path.empty() && is_any_separator(path.front(), style);
  // The root has at least one component here, so front() has a byte to read.
  const bool root_abs = is_any_separator(root.front(), style);
  // The size test keeps p[i] in range in the loop below; equal lists give "".
  bool under = path_abs == root_abs && r.size() <= p.size();
  for (std::size_t i = 0; under && i < r.size(); ++i) under = same(p[i].text, r[i].text, ignore_case);
  if (!under) return std::string(file_name_of(path, style));
  return joined(p, r.size());
}

}  // namespace tolvy::paths
