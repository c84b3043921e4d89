// Upkeep of the tag table behind the tag commands. Uses the caller's
// connection: call it while holding the AppDb lock (and inside the caller's
// transaction, where it has one).
#pragma once

#include <cstdint>

#include "db/sqlite.h"
#include "util/result.h"

namespace tolvy::catalogue {

// Deletes the tag when no file carries it any more; the number of tags
// deleted (0 or 1), or the database's text.
Result<int> delete_tag_if_orphaned(db::Connection& conn, std::int64_t tag_id);

}  // namespace tolvy::catalogue
