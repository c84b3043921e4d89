// Duplicate detection: present files whose seven stored metrics are exactly
// equal, grouped in one pass over a query ordered by those metrics that
// returns only files having a copy.
#include "catalogue/duplicates.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/file_row.h"
#include "paths/byte_names.h"
#include "paths/held_path.h"

namespace tolvy::catalogue {
namespace {

constexpr std::string_view kAllMetricsKnown =
    "duration IS NOT NULL AND file_size IS NOT NULL AND channels IS NOT NULL AND bit_depth IS NOT NULL AND "
    "sample_rate IS NOT NULL AND peak_abs IS NOT NULL AND rms_total IS NOT NULL";

constexpr std::string_view kMetrics = "duration, file_size, channels, bit_depth, sample_rate, peak_abs, rms_total";

// Durations stored more than once, read from the duration index alone: a copy
// shares its duration, so only these rows need sorting by all seven metrics.
constexpr std::string_view kSharedDurations =
    "SELECT duration FROM files WHERE duration IS NOT NULL GROUP BY duration HAVING COUNT(*) > 1";

// The candidates that have at least one copy: the database counts each
// candidate's copies in one sorted pass (a window over the seven metrics)
// and only the rows of groups are joined, read and mapped. Their order is
// that of the whole candidate list.
std::string candidate_query() {
  std::string sql = "SELECT ";
  sql.append(kFileSelectList).append(" FROM (SELECT id AS copy_id, COUNT(*) OVER (PARTITION BY ");
  sql.append(kMetrics).append(") AS copies FROM files WHERE is_missing = 0 AND (").append(kAllMetricsKnown);
  sql.append(") AND duration IN (").append(kSharedDurations).append(")) JOIN files ON files.id = copy_id");
  sql.append(" WHERE copies > 1 ORDER BY ").append(kMetrics).append(", name, id");
  return sql;
}

std::string skipped_query() {
  std::string sql = "SELECT COUNT(*) FROM files WHERE is_missing = 0 AND NOT (";
  sql.append(kAllMetricsKnown).append(")");
  return sql;
}

// Exact equality: the REAL metrics as doubles, the INTEGER ones as integers.
bool same_metrics(const FileDto& a, const FileDto& b) {
  return a.duration == b.duration && a.file_size == b.file_size && a.channels == b.channels &&
         a.bit_depth == b.bit_depth && a.sample_rate == b.sample_rate && a.peak_abs == b.peak_abs &&
         a.rms_total == b.rms_total;
}

struct Group {
  std::vector<FileDto> members;
  DuplicateLevel level = DuplicateLevel::Green;
};

DuplicateLevel level_of(const std::vector<FileDto>& members) {
  for (const auto& m : members)
    if (m.name != members.front().name) return DuplicateLevel::Yellow;
  return DuplicateLevel::Green;
}

// The members that are distinct files on disk: a file the library lists
// twice (through a link, or a folder added under two spellings) is no copy
// of itself, so each later row of the same device and inode is left out.
// A member whose file cannot be read stays.
std::vector<FileDto> distinct_on_disk(std::vector<FileDto> members) {
  std::vector<FileDto> kept;
  std::vector<paths::FileIdentity> seen;
  for (auto& m : members) {
    const auto id = paths::identity_of(paths::disk_from_stored(m.path));
    if (id && std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
    if (id) seen.push_back(*id);
    kept.push_back(std::move(m));
  }
  return kept;
}

// Groups of two or more neighbours with equal metrics, in candidate order.
std::vector<Group> form_groups(std::vector<FileDto> candidates) {
  std::vector<Group> groups;
  std::vector<FileDto> open;
  auto close = [&] {
    if (open.size() >= 2) open = distinct_on_disk(std::move(open));
    if (open.size() >= 2) {
      const DuplicateLevel level = level_of(open);
      groups.push_back(Group{std::move(open), level});
    }
    open.clear();
  };
  for (auto& file : candidates) {
    if (!open.empty() && !same_metrics(open.front(), file)) close();
    open.push_back(std::move(file));
  }
  close();
  return groups;
}

}  // namespace

Result<DuplicateCandidates> read_duplicate_candidates(db::Connection& conn) {
  DuplicateCandidates out;
  TOLVY_ASSIGN(auto st, conn.prepare(candidate_query()));
  TOLVY_ASSIGN(out.files, db::query_rows(st, [](db::Statement& row) { return map_file_row(row); }));
  TOLVY_ASSIGN(auto count, conn.prepare(skipped_query()));
  TOLVY_ASSIGN(out.skipped_null, db::query_row(count, [](db::Statement& r) { return r.get_i64(0); }));
  return out;
}

DuplicateList group_duplicates(DuplicateCandidates candidates) {
  DuplicateList out;
  out.skipped_null = candidates.skipped_null;
  std::vector<Group> groups = form_groups(std::move(candidates.files));
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.level != b.level) return a.level == DuplicateLevel::Green;
    return a.members.front().name < b.members.front().name;
  });
  for (std::size_t index = 0; index < groups.size(); ++index) {
    for (auto& member : groups[index].members)
      out.rows.push_back(DuplicateRow{std::move(member), static_cast<std::uint32_t>(index), groups[index].level});
  }
  out.groups = static_cast<std::uint32_t>(groups.size());
  return out;
}

}  // namespace tolvy::catalogue
