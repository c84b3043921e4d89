// File deletion: the per-file deleter that the deleting commands share. The
// disk modes pass every path through the library guard and touch only regular
// files, never a link, a folder or anything outside the library.
#include "catalogue/file_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "folders/guard.h"
#include "paths/byte_names.h"
#include "paths/exists.h"
#include "paths/os_error.h"

namespace tolvy::catalogue {
namespace {

constexpr const char* kReadPath = "SELECT path, is_missing FROM files WHERE id = ?1";
constexpr const char* kDeleteRow = "DELETE FROM files WHERE id = ?1";
constexpr const char* kMarkMissing = "UPDATE files SET is_missing = 1 WHERE id = ?1";
constexpr const char* kRestoreFlag = "UPDATE files SET is_missing = ?2 WHERE id = ?1";

constexpr const char* kIsLink = "the path is a symbolic link, not a regular file";
constexpr const char* kNotRegular = "the path is not a regular file";
constexpr const char* kSameAsKept = "it is the same file on disk as a copy that stays";
constexpr const char* kOpenTransaction = "Files cannot be deleted inside an open transaction";

std::string could_not_delete(const std::string& path, const std::string& reason) {
  return "Could not delete '" + path + "': " + reason;
}

std::string unreadable_path(std::int64_t id, const std::string& reason) {
  return "Could not read the path of the file with id " + std::to_string(id) + ": " + reason;
}

// Runs one prepared row statement for an id.
Status run_for(db::Statement& st, std::int64_t id) {
  TOLVY_TRY(st.reset());
  st.bind(1, id);
  TOLVY_TRY(st.run());
  return {};
}

// The regular file the row's path names, its last component not followed
// (a link is refused, never judged by its target); else why it may not go.
Result<paths::FileIdentity> named_file(const std::string& row_path) {
  const paths::UniqueFd fd(::open(row_path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return err(paths::os_error_text(errno));
  if (S_ISLNK(st.st_mode)) return err(kIsLink);
  if (!S_ISREG(st.st_mode)) return err(kNotRegular);
  return paths::FileIdentity{st.st_dev, st.st_ino};
}

// Moves the approved file to the Trash or removes it, relative to its parent
// folder reached without following links, so that a folder swapped for a
// link since the guard looked cannot redirect the step; the error text on
// failure. Only `expected`, the file the row named when it was checked, goes
// (an entry swapped in meanwhile is refused, the move or removal itself
// included), and never one of `keep`.
std::optional<std::string> remove_from_disk(const folders::ApprovedPath& approved, DeleteMode mode,
                                            Platform& platform, const std::vector<paths::FileIdentity>& keep,
                                            paths::FileIdentity expected) {
  auto held = folders::hold_approved(approved);
  if (!held.ok()) return held.error();
  const int parent = held->parent.get();
  const char* name = held->name.c_str();
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return paths::os_error_text(errno);
  if (S_ISLNK(st.st_mode)) return std::string(kIsLink);
  if (!S_ISREG(st.st_mode)) return std::string(kNotRegular);
  if (paths::FileIdentity{st.st_dev, st.st_ino} != expected) return std::string(paths::kEntryChanged);
  if (std::find(keep.begin(), keep.end(), expected) != keep.end()) return std::string(kSameAsKept);
  Status s = mode == DeleteMode::Trash ? platform.trash_at(parent, held->name, approved.canonical, expected)
                                       : paths::remove_file_at(parent, held->name, expected);
  if (!s.ok()) return s.error();
  return std::nullopt;
}

// The per-call statements and the running summary.
struct Deleter {
  db::Statement read_path;
  db::Statement delete_row;
  db::Statement mark_missing;
  db::Statement restore_flag;
  DeleteSummary summary;

  void fail(std::string text) {
    ++summary.failed;
    summary.error = std::move(text);
  }

  // Gives the row of `id` back the missing flag it had.
  Status restore(std::int64_t id, std::int64_t flag) {
    TOLVY_TRY(restore_flag.reset());
    restore_flag.bind(1, id).bind(2, flag);
    TOLVY_TRY(restore_flag.run());
    return {};
  }

  // A file that could not be removed: gone from disk means missing, present
  // or unknown means failed with `text`. A row marked missing ahead of its
  // disk step gets its flag back (`flag_before`) when its file is still there.
  Status not_removed(std::int64_t id, const std::string& path, std::string text,
                     std::optional<std::int64_t> flag_before = std::nullopt) {
    auto present = paths::file_exists_on_disk(paths::disk_from_stored(path));
    if (present.ok() && !present.value()) {
      TOLVY_TRY(run_for(mark_missing, id));
      ++summary.missing;
      return {};
    }
    if (flag_before) TOLVY_TRY(restore(id, *flag_before));
    fail(std::move(text));
    return {};
  }

  Status delete_one(db::Connection& conn, std::int64_t id, DeleteMode mode, Platform& platform,
                    const std::vector<paths::FileIdentity>& keep, const BeforeDiskStep& before) {
    TOLVY_TRY(read_path.reset());
    read_path.bind(1, id);
    TOLVY_ASSIGN(bool found, read_path.step());
    if (!found) {
      // No such row: there is nothing left to delete.
      ++summary.deleted;
      return {};
    }
    auto path_read = read_path.get_text(0);
    if (!path_read.ok()) {
      fail(unreadable_path(id, path_read.error()));
      return {};
    }
    const std::string path = std::move(path_read).value();
    const auto flag_read = read_path.get_i64(1);
    const std::int64_t flag_before = flag_read.ok() ? flag_read.value() : 0;
    TOLVY_TRY(read_path.reset());

    auto approved = folders::approve_disk_path(conn, path, mode);
    if (!approved.ok()) return not_removed(id, path, approved.error());

    auto named = named_file(paths::disk_from_stored(path));
    if (!named.ok()) return not_removed(id, path, could_not_delete(path, named.error()));
    if (before) {
      if (auto refusal = before(path)) {
        fail(could_not_delete(path, *refusal));
        return {};
      }
    }

    // Marked missing first, committed on its own: from here on the row never
    // claims a file that has left, however the call ends (killed, or a
    // commit that fails once the file is gone).
    TOLVY_TRY(run_for(mark_missing, id));
    // The row change and the disk step commit together: the row is deleted
    // first (a database error then leaves the file alone, its row present
    // again), and the deletion is committed only once the file has left the
    // disk.
    TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
    if (Status deleted = run_for(delete_row, id); !deleted.ok()) {
      (void)tx.rollback();
      (void)restore(id, flag_before);
      return deleted;
    }
    if (auto failure = remove_from_disk(approved.value(), mode, platform, keep, named.value())) {
      TOLVY_TRY(tx.rollback());
      return not_removed(id, path, could_not_delete(path, *failure), flag_before);
    }
    TOLVY_TRY(tx.commit());
    ++summary.deleted;
    return {};
  }
};

Result<DeleteSummary> delete_rows_only(db::Connection& conn, const std::vector<std::int64_t>& ids) {
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  DeleteSummary summary;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kDeleteRow));
    for (auto id : ids) {
      TOLVY_TRY(run_for(st, id));
      ++summary.deleted;
    }
  }
  TOLVY_TRY(tx.commit());
  return summary;
}

}  // namespace

Result<DeleteSummary> delete_file_rows(db::Connection& conn, const std::vector<std::int64_t>& ids, DeleteMode mode,
                                       Platform& platform, const std::vector<paths::FileIdentity>& keep,
                                       const BeforeDiskStep& before) {
  if (!conn.autocommit()) return err(kOpenTransaction);
  if (mode == DeleteMode::LibraryOnly) return delete_rows_only(conn, ids);

  TOLVY_ASSIGN(auto read_path, conn.prepare(kReadPath));
  TOLVY_ASSIGN(auto delete_row, conn.prepare(kDeleteRow));
  TOLVY_ASSIGN(auto mark_missing, conn.prepare(kMarkMissing));
  TOLVY_ASSIGN(auto restore_flag, conn.prepare(kRestoreFlag));
  Deleter d{std::move(read_path), std::move(delete_row), std::move(mark_missing), std::move(restore_flag), {}};
  for (auto id : ids) TOLVY_TRY(d.delete_one(conn, id, mode, platform, keep, before));
  return d.summary;
}

Result<std::uint64_t> delete_missing_rows(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare("DELETE FROM files WHERE is_missing = 1"));
  TOLVY_ASSIGN(int removed, st.run());
  return static_cast<std::uint64_t>(removed);
}

}  // namespace tolvy::catalogue
