#include "commands/duplicates.h"

#include <utility>

#include "catalogue/duplicates.h"

namespace tolvy::commands {

Result<DuplicateList> get_duplicates(AppDb& db) {
  catalogue::DuplicateCandidates candidates;
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(candidates, catalogue::read_duplicate_candidates(guard.conn()));
  }
  // The lock is released: grouping works on the records alone.
  return catalogue::group_duplicates(std::move(candidates));
}

}  // namespace tolvy::commands
