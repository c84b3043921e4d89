#include "folders/guard.h"

#include <vector>

#include "db/string_rows.h"
#include "folders/source_identity.h"
#include "paths/absolute.h"
#include "paths/byte_names.h"
#include "paths/canonical.h"
#include "paths/trim.h"

namespace tolvy::folders {

using paths::canonical_path;
using paths::dot_component_text;
using paths::is_any_separator;
using paths::kEmptyPath;
using paths::lies_within;
using paths::not_absolute_text;
using paths::PathStyle;
using paths::separator;

namespace {

constexpr const char* kFoldersQuery = "SELECT path FROM folders";

Error root_refusal(std::string_view path) {
  return err("Deleting the filesystem root is not allowed: " + std::string(path));
}

Error outside_refusal(std::string_view path) {
  return err("Путь '" + std::string(path) + "' не принадлежит ни одной папке библиотеки");
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the next component of `p` (up to a separator).
std::size_t component_length(std::string_view p, bool backslash_only) {
  std::size_t n = 0;
  while (n < p.size() && p[n] != '\\' && (backslash_only || p[n] != '/')) ++n;
  return n;
}

// Length of a Windows path prefix: a drive "C:", a share "\\server\share", a
// verbatim "\\?\..." or a device "\\.\name"; 0 when there is none.
std::size_t windows_prefix_length(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 2 && sep(p[0]) && sep(p[1])) {
    if (p.substr(0, 4) == "\\\\?\\") {
      std::string_view rest = p.substr(4);
      if (rest.substr(0, 4) == "UNC\\") {
        std::size_t n = 8 + component_length(rest.substr(4), true);
        if (n < p.size()) n += 1 + component_length(p.substr(n + 1), true);
        return n;
      }
      if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
          (rest.size() == 2 || rest[2] == '\\'))
        return 6;
      return 4 + component_length(rest, true);
    }
    if (p.size() >= 4 && p[2] == '.' && sep(p[3])) return 4 + component_length(p.substr(4), false);
    const std::size_t server = component_length(p.substr(2), false);
    const std::size_t after_server = 2 + server;
    if (server == 0 || after_server >= p.size()) return 0;
    const std::size_t share = component_length(p.substr(after_server + 1), false);
    if (share == 0) return 0;
    return after_server + 1 + share;
  }
  if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':') return 2;
  return 0;
}

// True when `rest` holds nothing but separators and "." components.
bool only_separators_and_dots(std::string_view rest, PathStyle style) {
  std::size_t i = 0;
  while (i < rest.size()) {
    if (is_any_separator(rest[i], style)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < rest.size() && !is_any_separator(rest[j], style)) ++j;
    if (rest.substr(i, j - i) != ".") return false;
    i = j;
  }
  return true;
}

// The path has no parent folder: it is a prefix and/or the root alone.
bool has_no_parent(std::string_view path, PathStyle style) {
  const std::size_t prefix = style == PathStyle::Windows ? windows_prefix_length(path) : 0;
  const std::string_view rest = path.substr(prefix);
  if (prefix == 0 && (rest.empty() || !is_any_separator(rest.front(), style))) return false;
  return only_separators_and_dots(rest, style);
}

// The text test of library_only mode: equal to the folder, or below it.
bool inside_by_text(std::string_view path, std::string_view folder, PathStyle style) {
  if (path == folder) return true;
  const char sep = separator(style);
  if (!folder.empty() && folder.back() == sep) return path.starts_with(folder);
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == sep;
}

}  // namespace

std::string resolve_path_error(std::string_view path, std::string_view system_error) {
  return "Could not resolve the path '" + std::string(path) + "': " + std::string(system_error);
}

bool is_filesystem_root(std::string_view path, PathStyle style) {
  std::string_view trimmed = path;
  while (!trimmed.empty() && is_any_separator(trimmed.back(), style)) trimmed.remove_suffix(1);
  if (trimmed.empty()) return true;
  if (style == PathStyle::Windows && trimmed.size() == 2 && is_ascii_letter(trimmed[0]) &&
      trimmed[1] == ':')
    return true;
  return has_no_parent(path, style);
}

namespace {

// The checks every mode shares; the source folders as stored on success.
Result<std::vector<std::string>> common_checks(db::Connection& conn, const std::string& path, DeleteMode mode,
                                               PathStyle style) {
  if (path.empty()) return err(kEmptyPath);
  if (is_filesystem_root(path, style)) return root_refusal(path);
  // "." and ".." would let a path that reads as inside a folder point
  // elsewhere; they are refused before anything is read.
  if (has_dot_component(path, style)) return err(dot_component_text(path));
  // A relative path would be read against the working folder of the
  // process; a NUL byte is refused here in the text mode, which stores the
  // path as an exclusion, and by the resolution in the disk modes.
  if (mode == DeleteMode::LibraryOnly) TOLVY_TRY(check_absolute_path(path, style));
  if (!is_absolute_path(path, style)) return err(not_absolute_text(path));

  TOLVY_ASSIGN(auto st, conn.prepare(kFoldersQuery));
  return db::collect_string_rows(st);
}

}  // namespace

Result<ApprovedPath> approve_disk_path(db::Connection& conn, const std::string& path, DeleteMode mode,
                                       PathStyle style) {
  TOLVY_ASSIGN(const std::vector<std::string> folders, common_checks(conn, path, mode, style));
  auto canonical = canonical_path(paths::disk_from_stored(path));
  if (!canonical.ok()) return err(resolve_path_error(path, canonical.error()));
  // A path such as "/mnt/link-to-root" passes the text test above but
  // resolves to the root itself.
  if (is_filesystem_root(canonical.value(), style)) return root_refusal(path);
  for (const auto& folder : folders) {
    auto folder_canonical = canonical_path(paths::disk_from_stored(folder));
    if (!folder_canonical.ok()) continue;  // a vanished source admits nothing
    if (!lies_within(canonical.value(), folder_canonical.value(), style)) continue;
    const auto now = paths::identity_of(folder_canonical.value());
    if (!now) continue;
    // A source whose link was re-pointed since it was added or scanned
    // admits nothing: its rows name files of the folder it was.
    if (const auto recorded = recorded_source_identity(conn, folder); recorded && *recorded != *now) continue;
    ApprovedPath approved;
    approved.canonical = std::move(canonical).value();
    approved.source = folder;
    approved.source_at = paths::WalkCheck{paths::path_components(folder_canonical.value()).size(), *now};
    return approved;
  }
  return outside_refusal(path);
}

Result<paths::HeldEntry> hold_approved(const ApprovedPath& approved) {
  return paths::hold_entry(approved.canonical, approved.source_at);
}

Result<std::string> ensure_path_in_library(db::Connection& conn, const std::string& path, DeleteMode mode,
                                           PathStyle style) {
  if (mode != DeleteMode::LibraryOnly) {
    TOLVY_ASSIGN(ApprovedPath approved, approve_disk_path(conn, path, mode, style));
    return std::move(approved.canonical);
  }
  TOLVY_ASSIGN(const std::vector<std::string> folders, common_checks(conn, path, mode, style));
  for (const auto& folder : folders)
    if (inside_by_text(path, folder, style)) return path;
  return outside_refusal(path);
}

}  // namespace tolvy::folders
