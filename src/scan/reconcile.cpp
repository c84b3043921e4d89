/*
 * Aligns stored rows with what a walk found, by two independent routines. One moves rows from a
 * lossy path text to the exact one, and the other compares the area's rows with the found paths
 * and flips their missing flags. Both decide from lookups first and change rows inside a
 * transaction, which is skipped when there is clearly nothing to do.
 */
#include "scan/reconcile.h"

#include <unordered_map>

#include "folders/exclusions.h"
#include "folders/missing_flags.h"
#include "paths/range.h"
#include "paths/relative.h"
#include "paths/utf8.h"

namespace tolvy::scan {
namespace {

// The range is half-open: the upper bound itself is not part of the area.
constexpr const char* kAreaRowsSql =
    "SELECT id, path, is_missing FROM files WHERE folder_id = ?1 AND path >= ?2 AND path < ?3";
constexpr const char* kRowAtPathSql =
    "SELECT id, folder_id, is_missing, file_size, file_mtime_ns FROM files WHERE path = ?1";
constexpr const char* kMoveRowSql = "UPDATE files SET path = ?1, name = ?2 WHERE id = ?3";

struct OldRow {
  std::int64_t id = 0;
  std::int64_t folder_id = 0;
  bool missing = false;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> mtime_ns;
};

// Looks up one path with a reusable statement, which is reset first because an earlier call may
// have left it on a row. The values are copied out, so the result stays valid after the next
// lookup.
Result<std::optional<OldRow>> row_at(db::Statement& st, const std::string& path) {
  TOLVY_TRY(st.reset());
  st.bind(1, path);
  TOLVY_ASSIGN(const bool found, st.step());
  if (!found) return std::optional<OldRow>{};
  OldRow r;
  TOLVY_ASSIGN(r.id, st.get_i64(0));
  TOLVY_ASSIGN(r.folder_id, st.get_i64(1));
  TOLVY_ASSIGN(const std::int64_t missing, st.get_i64(2));
  r.missing = missing != 0;
  TOLVY_ASSIGN(r.size, st.get_opt_i64(3));
  TOLVY_ASSIGN(r.mtime_ns, st.get_opt_i64(4));
  return std::optional<OldRow>(r);
}

}  // namespace

Result<std::vector<AdoptedRow>> adopt_lossy_rows(db::Connection& conn, std::int64_t folder_id,
                                                 const std::vector<FoundFile>& files) {
  // The lossy text an older build gave each file whose stored text differs
  // from it, with the file it may belong to (null once two files share it).
  std::unordered_map<std::string, const FoundFile*> owner;
  // Two names that differ only in their bad bytes, such as "a" followed by FF or by FE, both
  // become "a" plus U+FFFD. The second one finds the key taken and sets the owner to null, since
  // the old row could belong to either.
  for (const FoundFile& f : files) {
    std::string lossy = paths::to_utf8_lossy(f.path);
    if (lossy == f.path_text) continue;
    const auto [it, fresh] = owner.emplace(std::move(lossy), &f);
    if (!fresh) it->second = nullptr;
  }
  std::vector<AdoptedRow> adopted;
  if (owner.empty()) return adopted;
  // A lossy text that is itself the stored name of a found file is that
  // file's row, not an old one.
  for (const FoundFile& f : files) {
    const auto it = owner.find(f.path_text);
    if (it != owner.end()) it->second = nullptr;
  }
  TOLVY_ASSIGN(auto lookup, conn.prepare(kRowAtPathSql));
  TOLVY_ASSIGN(auto move, conn.prepare(kMoveRowSql));
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  // The map points into `files`, which must stay unchanged until this loop ends.
  for (const auto& [lossy, file] : owner) {
    if (file == nullptr) continue;
    TOLVY_ASSIGN(const auto old, row_at(lookup, lossy));
    // The lookup is by path alone, so a row of another source can turn up here and must be left
    // where it is.
    if (!old || old->folder_id != folder_id) continue;
    TOLVY_ASSIGN(const auto taken, row_at(lookup, file->path_text));
    if (taken) continue;
    TOLVY_TRY(move.reset());
    // The name is rewritten with the path so that the two columns keep agreeing.
    move.bind(1, file->path_text).bind(2, std::string(paths::file_name_of(file->path_text))).bind(3, old->id);
    TOLVY_TRY(move.run());
    // Reports the flag, size and time read before the move; the update changes none of them.
    adopted.push_back(AdoptedRow{file->path_text, old->missing, old->size, old->mtime_ns});
  }
  // Ends the read the last lookup may have left open before the commit.
  TOLVY_TRY(lookup.reset());
  TOLVY_TRY(tx.commit());
  return adopted;
}

std::uint64_t count_paths_in_set(const PathSet& a, const PathSet& b) {
  std::uint64_t n = 0;
  for (const auto& p : a) n += b.count(p);
  return n;
}

Result<ReconcileCounts> reconcile_missing(db::Connection& conn, std::int64_t folder_id, std::string_view area,
                                          const PathSet& seen, const PathSet& missing_before,
                                          const std::vector<std::string>& excluded) {
  TOLVY_ASSIGN(const auto range, paths::scan_area_range(area));
  std::vector<std::int64_t> to_mark;
  std::vector<std::int64_t> to_restore;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kAreaRowsSql));
    st.bind(1, folder_id).bind(2, range.lo).bind(3, range.hi);
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      TOLVY_ASSIGN(const std::int64_t id, row.get_i64(0));
      TOLVY_ASSIGN(const std::string path, row.get_text(1));
      TOLVY_ASSIGN(const std::int64_t is_missing, row.get_i64(2));
      // Skipped before the comparison, so an excluded row keeps its flag whether or not its path
      // was seen.
      if (folders::is_in_excluded_folder(path, excluded)) return {};
      const bool found = seen.count(path) != 0;
      // Only rows whose flag disagrees with the walk are collected; found and present, or not
      // found and already missing, need no write.
      if (found && is_missing != 0) {
        to_restore.push_back(id);
      } else if (!found && is_missing == 0) {
        to_mark.push_back(id);
      }
      return {};
    }));
  }
  if (!to_mark.empty() || !to_restore.empty()) {
    TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
    TOLVY_TRY(folders::set_missing_flags(conn, to_mark, 1));
    TOLVY_TRY(folders::set_missing_flags(conn, to_restore, 0));
    TOLVY_TRY(tx.commit());
  }
  // The restored count compares the two path sets instead of using to_restore, so a path whose
  // flag was already cleared still counts. With {a, b} missing before and {b, c} seen, it is 1.
  return ReconcileCounts{to_mark.size(), count_paths_in_set(missing_before, seen)};
}

}  // namespace tolvy::scan
