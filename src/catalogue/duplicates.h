// Finding groups of identical copies: present files whose seven stored
// metrics are exactly equal. The candidates are read under the AppDb lock
// with the caller's connection; grouping works on the records alone.
#pragma once

#include <cstdint>
#include <vector>

#include "db/sqlite.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::catalogue {

struct DuplicateCandidates {
  std::vector<FileDto> files;     // present files having a copy, ordered by the metrics, name, id
  std::int64_t skipped_null = 0;  // present files lacking one of the metrics
};

Result<DuplicateCandidates> read_duplicate_candidates(db::Connection& conn);

// Groups of two or more neighbours with equal metrics: exact names first
// (green), then by the first member's name; rows carry their group's index.
DuplicateList group_duplicates(DuplicateCandidates candidates);

}  // namespace tolvy::catalogue
