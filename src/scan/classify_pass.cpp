/*
 * Picks drum categories in two phases: a read loop that collects ids and codes in memory, then one
 * transaction that writes them. The select and the version update share one condition and one
 * binder, so under the caller's lock the update marks the same rows the loop read. A later call
 * with the same classifier version then passes over them.
 */
#include "scan/classify_pass.h"

#include <string>
#include <utility>
#include <vector>

#include "drum_classifier/path.h"
#include "paths/range.h"
#include "paths/relative.h"
#include "scan/analyse.h"

namespace tolvy::scan {
namespace {

// The area's path range is what narrows the candidates; the unary plus keeps
// the planner off the category index, which would visit every uncategorised
// file of the library.
constexpr const char* kCandidate =
    "folder_id = ?1 AND path >= ?2 AND path < ?3 AND +category = 'none' AND is_missing = 0 AND "
    "(classified_by IS NULL OR classified_by <> ?4)";

// Fills ?1 to ?4 of kCandidate. The version update also reuses ?4 as the value it stores, so the
// numbering must stay the same in both statements.
void bind_condition(db::Statement& st, std::int64_t folder_id, const paths::PathRange& range) {
  st.bind(1, folder_id).bind(2, range.lo).bind(3, range.hi).bind(4, drum_classifier::kClassifierVersion);
}

}  // namespace

Result<std::uint64_t> classify_area(db::Connection& conn, std::int64_t folder_id, std::string_view root,
                                    std::string_view area) {
  TOLVY_ASSIGN(const auto range, paths::scan_area_range(area));
  std::vector<std::pair<std::int64_t, std::string_view>> hits;
  std::uint64_t read = 0;
  {
    TOLVY_ASSIGN(auto st, conn.prepare(std::string("SELECT id, path, duration FROM files WHERE ") + kCandidate));
    bind_condition(st, folder_id, range);
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      TOLVY_ASSIGN(const std::int64_t id, row.get_i64(0));
      TOLVY_ASSIGN(const std::string path, row.get_text(1));
      TOLVY_ASSIGN(const std::optional<double> duration, row.get_opt_f64(2));
      ++read;
      // A long file is counted in `read` before this test, so it is still marked as looked at. A
      // null duration does not stop classification.
      if (duration && *duration >= kClassifyLimitSeconds) return {};
      const auto category = drum_classifier::classify_drum_path(paths::relative_to_root(path, root));
      if (category != drum_classifier::DrumCategory::none)
        hits.emplace_back(id, drum_classifier::drum_category_code(category));
      return {};
    }));
  }
  // With no candidate there is nothing to mark, so no transaction is opened.
  if (read == 0) return std::uint64_t{0};

  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  {
    // The version goes first, while the rows still match category = 'none'.
    TOLVY_ASSIGN(auto mark, conn.prepare(std::string("UPDATE files SET classified_by = ?4 WHERE ") + kCandidate));
    bind_condition(mark, folder_id, range);
    TOLVY_TRY(mark.run());
  }
  {
    // With 10 candidates and 3 hits, 10 rows get the version, 3 get a category and the result is
    // 3.
    TOLVY_ASSIGN(auto set, conn.prepare("UPDATE files SET category = ?2 WHERE id = ?1"));
    for (const auto& [id, code] : hits) {
      (void)set.reset();
      set.bind(1, id).bind(2, code);
      TOLVY_TRY(set.run());
    }
  }
  TOLVY_TRY(tx.commit());
  return static_cast<std::uint64_t>(hits.size());
}

}  // namespace tolvy::scan
