/*
 * Finds where a path lies in its own file system by reading the mount table, and compares two such
 * places. The one-path overload stats the path and loads the table, then hands both to the parser,
 * which unescapes the mount point and root and lets the last matching line win. Matching a mount
 * and placing one folder below another share the same whole-component test.
 */
#include "folders/mount_place.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace tolvy::folders {
namespace {

// The mount table escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape is a backslash with three octal digits, so \040 gives 4 * 8 = 32, a blank.
    // Anything shorter or not octal is copied as it stands.
    if (field[i] == '\\' && field.size() - i >= 4) {
      const auto octal = [](char c) { return c >= '0' && c <= '7'; };
      if (octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
        out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// `path` equals `dir` or lies below it; `rest` is what follows ("" or "/...").
bool holds(std::string_view dir, std::string_view path, std::string_view& rest) {
  // The root needs its own case: cutting "/" off "/home" leaves "home", which the leading slash
  // test at the end would refuse.
  if (dir == "/") {
    rest = path == "/" ? std::string_view() : path;
    return !path.empty() && path.front() == '/';
  }
  if (!path.starts_with(dir)) return false;
  rest = path.substr(dir.size());
  // The rest must start at a component boundary, otherwise "/data/Samples2" would count as lying
  // in "/data/Samples".
  return rest.empty() || rest.front() == '/';
}

std::string join(std::string_view root, std::string_view rest) {
  if (rest.empty()) return std::string(root);
  // The rest already begins with a slash, so putting "/" before it would double the separator.
  if (root == "/") return std::string(rest);
  return std::string(root) + std::string(rest);
}

}  // namespace

std::optional<MountPlace> mount_place(std::string_view canonical, dev_t dev, std::string_view mountinfo) {
  std::optional<MountPlace> found;
  std::size_t line_start = 0;
  while (line_start < mountinfo.size()) {
    std::size_t line_end = mountinfo.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = mountinfo.size();
    const std::string_view line = mountinfo.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    // id parent major:minor root mount-point ...
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size() && fields.size() < 5) {
      while (i < line.size() && line[i] == ' ') ++i;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ') ++j;
      if (j > i) fields.push_back(line.substr(i, j - i));
      i = j;
    }
    // Blank or short lines carry no mount point and are passed over without failing the search.
    if (fields.size() < 5) continue;
    const std::string mount_point = unescape(fields[4]);
    std::string_view rest;
    // Mounts are listed in the order they were made: a later one holding
    // the path is stacked over the earlier ones.
    if (!holds(mount_point, canonical, rest)) continue;
    // With root /data/Samples/Drums mounted at /mnt/drums, the path /mnt/drums/kick leaves "/kick"
    // and becomes /data/Samples/Drums/kick.
    found = MountPlace{dev, join(unescape(fields[3]), rest)};
  }
  return found;
}

std::optional<MountPlace> mount_place(const std::string& canonical) {
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return std::nullopt;
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return mount_place(canonical, st.st_dev, text.str());
}

bool place_inside(const MountPlace& inner, const MountPlace& outer, std::string* below) {
  if (inner.dev != outer.dev || inner.path == outer.path) return false;
  std::string_view rest;
  if (!holds(outer.path, inner.path, rest) || rest.empty()) return false;
  if (below) *below = std::string(rest);
  return true;
}

}  // namespace tolvy::folders
