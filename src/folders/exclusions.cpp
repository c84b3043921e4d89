#include "folders/exclusions.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "db/string_rows.h"
#include "folders/clock.h"
#include "folders/guard.h"
#include "paths/absolute.h"
#include "paths/canonical.h"
#include "paths/os_error.h"
#include "paths/range.h"
#include "paths/trim.h"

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

// Removes the folder and everything in it; links inside are removed, never
// followed. What went before a failure stays removed. Anything but a folder
// is refused untouched: the rows cleaned up afterwards are those below the
// path, so a file removed here would leave its own row behind.
Status remove_from_disk(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return err(paths::os_error_text(ec.value()));
  if (!fs::is_directory(st)) return err(paths::os_error_text(ENOTDIR));
  fs::remove_all(path, ec);
  if (ec) return err(paths::os_error_text(ec.value()));
  return {};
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
    TOLVY_TRY(exclude_folder(conn, path, now_unix_seconds()));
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

Result<std::string> stored_form(db::Connection& conn, const std::string& canonical) {
  TOLVY_ASSIGN(auto st, conn.prepare(kFoldersSql));
  for (const std::string& folder : db::collect_string_rows(st)) {
    auto folder_canonical = paths::canonical_path(folder);
    if (!folder_canonical.ok() || !paths::lies_within(canonical, folder_canonical.value())) continue;
    std::string rest = canonical.substr(std::min(canonical.size(), folder_canonical->size()));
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
  if (excluded) return exclude_folder(conn, trimmed, excluded_at.value_or(now_unix_seconds()));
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
    entry.exists_on_disk = is_folder_on_disk(path.value());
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
  TOLVY_ASSIGN(const std::string approved, ensure_path_in_library(conn, trimmed, mode));

  switch (mode) {
    case DeleteMode::LibraryOnly:
      break;
    case DeleteMode::Trash: TOLVY_TRY(platform.trash(approved)); break;
    case DeleteMode::Permanent: TOLVY_TRY(remove_from_disk(approved)); break;
  }

  // The rows forgotten are those of exactly what went from disk, so the
  // answer never counts less than was deleted.
  std::string forgotten = trimmed;
  if (mode != DeleteMode::LibraryOnly) {
    auto stored = stored_form(conn, approved);
    forgotten = stored.ok() ? std::move(stored).value() : approved;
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
