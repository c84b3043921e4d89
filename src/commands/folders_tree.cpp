// get_subdirs: the page's folder tree. Lists a folder's sub-folders worth
// showing and, on the way, brings the missing flags below it up to date. The
// AppDb lock is held only for the database phases: not while the folder is
// listed, not while missing paths are checked on disk, not while the event
// goes out.
#include "commands/folders_tree.h"

#include <string>
#include <vector>

#include "folders/listing.h"
#include "folders/tree.h"
#include "paths/absolute.h"
#include "paths/range.h"
#include "records/jobs.h"
#include "records/json.h"
#include "util/json.h"

namespace tolvy::commands {
namespace {

constexpr const char* kMissingChangedEvent = "missing-changed";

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

  folders::MissingFlagCounts counts;
  std::vector<std::string> missing;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(const paths::PathRange range, area);
    TOLVY_TRY(usable);
    // A folder gone from disk changes no flag and shows no child.
    if (!listing.found) return std::vector<std::string>{};
    TOLVY_ASSIGN(missing, folders::sync_missing_flags(guard.conn(), range, listing, counts));
  }

  // Deep below the folder: files that are back although no listing of
  // their own folder has run since they went.
  std::vector<std::string> found_again;
  for (const auto& p : missing)
    if (folders::is_existing_file(p)) found_again.push_back(p);

  std::vector<std::string> answer;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(answer, folders::restore_and_list_subdirs(guard.conn(), found_again, listing.dirs, counts));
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
