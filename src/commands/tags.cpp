/*
 * Each command passes the locked connection to its catalogue function; the guard is a local, so
 * the lock is held until the result is built, and a failed lock returns before the catalogue is
 * called.
 */
#include "commands/tags.h"

#include "catalogue/tags.h"

namespace tolvy::commands {

Result<std::vector<TagCount>> get_tags(AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::list_tags(guard.conn());
}

Result<std::vector<TagCount>> add_tags_to_files(const std::vector<std::int64_t>& ids,
                                                const std::vector<std::string>& names, AppDb& db) {
  // The lock comes first: a poisoned lock wins over every refusal.
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::add_tags_to_files(guard.conn(), ids, names);
}

Status remove_tag_from_files(const std::vector<std::int64_t>& ids, std::int64_t tag_id, AppDb& db) {
  TOLVY_ASSIGN(auto guard, db.lock());
  return catalogue::remove_tag_from_files(guard.conn(), ids, tag_id);
}

}  // namespace tolvy::commands
