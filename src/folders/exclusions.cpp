#include "folders/exclusions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "db/string_rows.h"
#include "folders/guard.h"
#include "paths/absolute.h"
#include "paths/byte_names.h"
#include "paths/canonical.h"
#include "paths/held_path.h"
#include "paths/os_error.h"
#include "paths/range.h"
#include "paths/trim.h"
#include "util/clock.h"

namespace tolvy::folders {
namespace {
namespace fs = std::filesystem;


constexpr const char* kLoadSql = "SELECT path FROM excluded_folders";
constexpr const char* kExcludeSql =
    "INSERT INTO excluded_folders (path, excluded_at) VALUES (?1, ?2)\n"
    "             ON CONFLICT(path) DO UPDATE SET excluded_at = excluded.excluded_at";
constexpr const char* kIncludeSql = "DELETE FROM excluded_folders WHERE path = ?1";
constexpr const char* kListSql =
    "SELECT path, excluded_at FROM excluded_folders ORDER BY excluded_at DESC, path";
constexpr const char* kDeleteFilesSql = "DELETE FROM files WHERE path >= ?1 AND path < ?2";
constexpr const char* kDeleteFoldersSql = "DELETE FROM folders WHERE path = ?1 OR (path >= ?2 AND path < ?3)";
constexpr const char* kFoldersSql = "SELECT path FROM folders";
constexpr const char* kCleanupFailed = "The folder was deleted from disk, but the library could not be cleaned up: ";

bool is_folder_on_disk(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);  // links followed; any error is "no"
}

// True when the parent folder of `path` lies in a source folder: a link
// there is itself an entry of the library.
bool parent_in_library(db::Connection& conn, const std::string& path, DeleteMode mode) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  return approve_disk_path(conn, parent, mode).ok();
}

std::string link_refusal(const std::string& path) {
  return "The path '" + path + "' is a symbolic link, not a folder";
}

// The folder that `path` names, decided once: its last component is opened
// without following it, and a link that is itself an entry of the library is
// refused (deleting "it" must not take the folder it points to); a link from
// outside into the library is judged by its target, reached through the
// link as it is now. The identity is what the disk step must meet.
Result<paths::FileIdentity> named_folder(db::Connection& conn, const std::string& path, DeleteMode mode) {
  const std::string disk = paths::disk_from_stored(path);
  paths::UniqueFd fd(::open(disk.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return err(paths::os_error_text(errno));
  if (S_ISLNK(st.st_mode)) {
    if (parent_in_library(conn, path, mode)) return err(link_refusal(path));
    fd = paths::UniqueFd(::open(disk.c_str(), O_PATH | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return err(paths::os_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return err(paths::os_error_text(ENOTDIR));
  return paths::FileIdentity{st.st_dev, st.st_ino};
}

// Moves the approved folder to the Trash or removes it with everything in
// it, relative to descriptors opened from the root without following links:
// a folder swapped for a link since the guard looked fails the step instead
// of redirecting it, and links inside are removed, never followed. Only
// `expected`, the folder the path named when it was decided on, goes: an
// entry swapped in meanwhile is refused, the move or removal included. What
// went before a failure stays removed. Anything but a folder is refused
// untouched: the rows cleaned up afterwards are those below the path, so a
// file removed here would leave its own row behind.
Status remove_from_disk(const ApprovedPath& approved, DeleteMode mode, Platform& platform,
                        paths::FileIdentity expected) {
  TOLVY_ASSIGN(paths::HeldEntry held, hold_approved(approved));
  struct stat st {};
  if (::fstatat(held.parent.get(), held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return err(paths::os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return err(paths::os_error_text(ENOTDIR));
  const std::string changed = "Could not delete '" + approved.canonical + "': " + paths::kEntryChanged;
  if (paths::FileIdentity{st.st_dev, st.st_ino} != expected) return err(changed);
  if (mode == DeleteMode::Trash) return platform.trash_at(held.parent.get(), held.name, approved.canonical, expected);
  Status removed = paths::remove_tree_at(held.parent.get(), held.name, expected);
  if (!removed.ok() && removed.error() == paths::kEntryChanged) return err(changed);
  return removed;
}

// The rows of the folder's range go; then its source rows (disk modes) or
// an exclusion in their place (library only). Returns the file rows removed.
Result<std::int64_t> forget_folder(db::Connection& conn, const std::string& path, DeleteMode mode) {
  const paths::PathRange range = paths::subtree_range(path);
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  TOLVY_ASSIGN(auto files, conn.prepare(kDeleteFilesSql));
  files.bind(1, range.lo).bind(2, range.hi);
  TOLVY_ASSIGN(const int deleted, files.run());
  if (mode == DeleteMode::LibraryOnly) {
    TOLVY_TRY(exclude_folder(conn, path, util::now_unix_seconds()));
  } else {
    TOLVY_ASSIGN(auto sources, conn.prepare(kDeleteFoldersSql));
    sources.bind(1, path).bind(2, range.lo).bind(3, range.hi);
    TOLVY_TRY(sources.run());
  }
  TOLVY_TRY(tx.commit());
  return static_cast<std::int64_t>(deleted);
}

}  // namespace

Result<std::vector<std::string>> load_excluded_folders(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kLoadSql));
  return db::query_texts(st);
}

bool is_in_excluded_folder(std::string_view path, const std::vector<std::string>& excluded,
                           paths::PathStyle style) {
  for (const auto& e : excluded) {
    if (path == e || paths::in_range(paths::subtree_range(e, style), path)) return true;
  }
  return false;
}

Status exclude_folder(db::Connection& conn, const std::string& path, std::int64_t excluded_at) {
  TOLVY_ASSIGN(auto st, conn.prepare(kExcludeSql));
  st.bind(1, path).bind(2, excluded_at);
  TOLVY_TRY(st.run());
  return {};
}

Result<bool> include_folder(db::Connection& conn, const std::string& path) {
  TOLVY_ASSIGN(auto st, conn.prepare(kIncludeSql));
  st.bind(1, path);
  TOLVY_ASSIGN(const int changed, st.run());
  return changed > 0;
}

Result<std::string> stored_form(db::Connection& conn, const std::string& canonical_disk) {
  const std::string canonical = paths::stored_from_disk(canonical_disk);
  TOLVY_ASSIGN(auto st, conn.prepare(kFoldersSql));
  for (const std::string& folder : db::collect_string_rows(st)) {
    auto resolved = paths::canonical_path(paths::disk_from_stored(folder));
    if (!resolved.ok()) continue;
    const std::string folder_canonical = paths::stored_from_disk(resolved.value());
    if (!paths::lies_within(canonical, folder_canonical)) continue;
    std::string rest = canonical.substr(std::min(canonical.size(), folder_canonical.size()));
    if (rest.empty()) return folder;
    std::string base = folder;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (rest.front() != '/') rest.insert(rest.begin(), '/');
    return base + rest;
  }
  return canonical;
}

Status set_folder_excluded(db::Connection& conn, const std::string& path, bool excluded,
                           const std::optional<std::int64_t>& excluded_at) {
  TOLVY_ASSIGN(const std::string trimmed, paths::trim_folder_path(path));
  // Only what is stored is checked: bringing back any text stored earlier
  // stays possible.
  if (excluded) TOLVY_TRY(paths::check_stored_path(trimmed));
  if (excluded) return exclude_folder(conn, trimmed, excluded_at.value_or(util::now_unix_seconds()));
  TOLVY_TRY(include_folder(conn, trimmed));
  return {};
}

Result<std::vector<ExcludedFolderDto>> list_excluded_folders(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kListSql));
  std::vector<ExcludedFolderDto> out;
  // A row that cannot be read is passed over, and a failing step ends the
  // list quietly: the settings sheet shows what could be read.
  (void)db::for_each_row(st, [&](db::Statement& row) -> Status {
    auto path = row.get_text(0);
    if (!path.ok()) return {};
    ExcludedFolderDto entry;
    // The folder is looked up by the exact bytes of its name on disk.
    entry.exists_on_disk = is_folder_on_disk(paths::disk_from_stored(path.value()));
    auto at = row.get_i64(1);
    if (!at.ok()) return {};
    entry.path = std::move(path).value();
    entry.excluded_at = at.value();
    out.push_back(std::move(entry));
    return {};
  });
  return out;
}

Result<DeleteSummary> delete_folder_files(db::Connection& conn, const std::string& path, DeleteMode mode,
                                          Platform& platform) {
  TOLVY_ASSIGN(const std::string trimmed, paths::trim_folder_path(path));
  // In the disk modes the guard answers with the canonical path it checked;
  // that path, and never the one received, is what goes, so a link cannot
  // pass the guard by its target and then take itself or anything else along.
  std::string forgotten = trimmed;
  if (mode == DeleteMode::LibraryOnly) {
    TOLVY_TRY(ensure_path_in_library(conn, trimmed, mode));
  } else {
    TOLVY_ASSIGN(const ApprovedPath approved, approve_disk_path(conn, trimmed, mode));
    TOLVY_ASSIGN(const paths::FileIdentity named, named_folder(conn, trimmed, mode));
    TOLVY_TRY(remove_from_disk(approved, mode, platform, named));
    // The rows forgotten are those of exactly what went from disk, so the
    // answer never counts less than was deleted.
    auto stored = stored_form(conn, approved.canonical);
    forgotten = stored.ok() ? std::move(stored).value() : paths::stored_from_disk(approved.canonical);
  }
  auto deleted = forget_folder(conn, forgotten, mode);
  if (!deleted.ok()) {
    if (mode == DeleteMode::LibraryOnly) return err(deleted.error());
    return err(kCleanupFailed + deleted.error());
  }
  DeleteSummary summary;
  summary.deleted = deleted.value();
  return summary;
}

}  // namespace tolvy::folders
