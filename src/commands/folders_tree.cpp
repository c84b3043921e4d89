// get_subdirs: the page's folder tree. Lists a folder's sub-folders worth
// showing and, on the way, brings the missing flags below it up to date. The
// AppDb lock is held only for the database phases: not while the folder is
// listed, not while missing paths are checked on disk, not while the event
// goes out.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/folders_tree.h"
#include "folders/listing.h"
#include "folders/missing_flags.h"
#include "folders/tree.h"
#include "paths/absolute.h"
#include "paths/range.h"
#include "records/jobs.h"
#include "records/json.h"
#include "util/json.h"

namespace tolvy::commands {
namespace {

constexpr const char* kMissingChangedEvent = "missing-changed";
constexpr const char* kMarkVanishedSql =
    "UPDATE files SET is_missing = 1 WHERE path >= ?1 AND path < ?2 AND is_missing = 0";
constexpr const char* kMissingPathsSql = "SELECT path FROM files WHERE is_missing = 1 AND path >= ?1 AND path < ?2";
constexpr std::size_t kRestoreChunk = 500;

struct FlagCounts {
  std::uint64_t marked = 0;
  std::uint64_t restored = 0;
};

// One row per file directly in the folder and one per known sub-folder:
// each sub-folder's whole range is skipped with a single jump. Files gone
// from disk are marked, files back on disk restored, and every known
// sub-folder gone from disk has all its rows marked, in one transaction.
Status sync_direct_children(db::Connection& conn, const paths::PathRange& range,
                            const folders::FolderListing& listing, FlagCounts& counts) {
  const char sep = paths::separator(paths::kHostStyle);
  const std::unordered_set<std::string> dirs(listing.dirs.begin(), listing.dirs.end());
  TOLVY_ASSIGN(auto first, conn.prepare(folders::kSubdirFirstRowSql));
  TOLVY_ASSIGN(auto next, conn.prepare(folders::kSubdirNextRowSql));

  std::vector<std::int64_t> to_mark;
  std::vector<std::int64_t> to_restore;
  std::vector<paths::PathRange> vanished;
  std::string cursor = range.lo;
  bool from_first = true;
  for (;;) {
    TOLVY_ASSIGN(auto row, folders::subdir_file_row(from_first ? first : next, cursor, range.hi));
    if (!row) break;
    const std::string_view rest = std::string_view(row->path).substr(range.lo.size());
    const std::size_t at = rest.find(sep);
    if (at != std::string_view::npos) {
      const std::string child = row->path.substr(0, range.lo.size() + at);
      if (!dirs.contains(child) && !listing.others.contains(child)) vanished.push_back(paths::subtree_range(child));
      cursor = child;
      cursor.push_back(paths::range_end(paths::kHostStyle));
      from_first = true;
    } else {
      const bool on_disk = listing.others.contains(row->path);
      if (on_disk && row->is_missing) to_restore.push_back(row->id);
      if (!on_disk && !row->is_missing) to_mark.push_back(row->id);
      cursor = std::move(row->path);
      from_first = false;
    }
  }
  if (to_mark.empty() && to_restore.empty() && vanished.empty()) return {};

  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  TOLVY_TRY(folders::set_missing_flags(conn, to_mark, 1));
  TOLVY_TRY(folders::set_missing_flags(conn, to_restore, 0));
  std::uint64_t vanished_rows = 0;
  if (!vanished.empty()) {
    TOLVY_ASSIGN(auto mark, conn.prepare(kMarkVanishedSql));
    for (const auto& r : vanished) {
      TOLVY_TRY(mark.reset());
      mark.bind(1, r.lo).bind(2, r.hi);
      TOLVY_ASSIGN(const int changed, mark.run());
      vanished_rows += static_cast<std::uint64_t>(changed);
    }
  }
  TOLVY_TRY(tx.commit());
  counts.marked += vanished_rows + to_mark.size();
  counts.restored += to_restore.size();
  return {};
}

Result<std::vector<std::string>> missing_paths_below(db::Connection& conn, const paths::PathRange& range) {
  TOLVY_ASSIGN(auto st, conn.prepare(kMissingPathsSql));
  st.bind(1, range.lo).bind(2, range.hi);
  return db::query_texts(st);
}

// Clears the flag of the missing rows at these paths, 500 paths a statement,
// in one transaction; counts only rows really changed (a scan may have
// restored some meanwhile).
Status restore_paths(db::Connection& conn, const std::vector<std::string>& found, FlagCounts& counts) {
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  std::uint64_t restored = 0;
  for (std::size_t start = 0; start < found.size(); start += kRestoreChunk) {
    const std::size_t count = std::min(kRestoreChunk, found.size() - start);
    std::string sql = "UPDATE files SET is_missing = 0 WHERE is_missing = 1 AND path IN (";
    sql += db::placeholders(count) + ")";
    TOLVY_ASSIGN(auto st, conn.prepare(sql));
    for (std::size_t i = 0; i < count; ++i) st.push(found[start + i]);
    TOLVY_ASSIGN(const int changed, st.run());
    restored += static_cast<std::uint64_t>(changed);
  }
  TOLVY_TRY(tx.commit());
  counts.restored += restored;
  return {};
}

}  // namespace

Result<std::vector<std::string>> get_subdirs(const std::string& path, App& app, AppDb& db) {
  // Only an empty path has no range; it is refused once the lock is held,
  // so a poisoned lock is reported first, and nothing is listed for it.
  const auto area = paths::scan_area_range(path);
  // A relative path would list the working folder of the process.
  const Status usable = area.ok() ? paths::check_stored_path(path) : Status{};
  folders::FolderListing listing;
  listing.found = false;
  if (area.ok() && usable.ok()) {
    // Entries are joined to the trimmed folder, so their paths compare equal
    // to the stored paths the index walk meets.
    TOLVY_ASSIGN(listing, folders::list_folder(path, area->lo));
  }

  FlagCounts counts;
  std::vector<std::string> missing;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(const paths::PathRange range, area);
    TOLVY_TRY(usable);
    // A folder gone from disk changes no flag and shows no child.
    if (!listing.found) return std::vector<std::string>{};
    if (listing.unreadable == 0) TOLVY_TRY(sync_direct_children(guard.conn(), range, listing, counts));
    TOLVY_ASSIGN(missing, missing_paths_below(guard.conn(), range));
  }

  // Deep below the folder: files that are back although no listing of
  // their own folder has run since they went.
  std::vector<std::string> found_again;
  for (const auto& p : missing)
    if (folders::is_existing_file(p)) found_again.push_back(p);

  std::vector<std::string> answer;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    if (!found_again.empty()) TOLVY_TRY(restore_paths(guard.conn(), found_again, counts));
    answer = folders::sort_subdirs(folders::keep_subdirs_with_files(guard.conn(), listing.dirs));
  }

  if (counts.marked != 0 || counts.restored != 0) {
    ScanSummary summary;
    summary.marked_missing = counts.marked;
    summary.restored = counts.restored;
    app.platform.emit(kMissingChangedEvent, util::to_json(summary));
  }
  return answer;
}

}  // namespace tolvy::commands
