// Missing-file reconciliation after a complete walk of a scan area: rows
// whose file the walk did not find become missing, missing rows whose file
// was found become present, rows in excluded folders are left alone. Uses the
// caller's connection; the caller holds the AppDb lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <optional>

#include "db/sqlite.h"
#include "scan/walk.h"
#include "util/result.h"

namespace tolvy::scan {

using PathSet = std::unordered_set<std::string>;

struct ReconcileCounts {
  std::uint64_t marked = 0;    // rows newly marked missing
  std::uint64_t restored = 0;  // paths missing before the scan that the walk found
};

// How many members of `a` are also in `b`.
std::uint64_t count_paths_in_set(const PathSet& a, const PathSet& b);

// Brings the is_missing flags of the area's rows of `folder_id` in line with
// `seen` in one transaction. `missing_before` holds the area's paths that
// were missing when the scan began. Nothing changes on an error.
Result<ReconcileCounts> reconcile_missing(db::Connection& conn, std::int64_t folder_id, std::string_view area,
                                          const PathSet& seen, const PathSet& missing_before,
                                          const std::vector<std::string>& excluded);

// A row an older build stored under the lossy text of a name, moved to the
// name's exact stored text: what the scan needs to treat it as known.
struct AdoptedRow {
  std::string path;                     // its stored path now
  bool was_missing = false;
  std::optional<std::int64_t> size;     // as stored, for the unchanged-file test
  std::optional<std::int64_t> mtime_ns;
};

// Older builds stored a name that is not valid UTF-8 with U+FFFD for each
// bad sequence. For every found file whose stored text differs from that
// lossy text, a row of `folder_id` at the lossy text is moved to the exact
// stored path (keeping its id and with it the user's markup), but only when
// that lossy text is shared by no other found file, names no found file
// itself, and no row holds the exact path yet; any other old row stays and
// is reconciled as missing. One transaction; nothing changes on an error.
Result<std::vector<AdoptedRow>> adopt_lossy_rows(db::Connection& conn, std::int64_t folder_id,
                                                 const std::vector<FoundFile>& files);

}  // namespace tolvy::scan
