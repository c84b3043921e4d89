// Libraries for tests: an in-memory connection with the production
// connection settings and the full current schema, and an AppDb around one.
#pragma once

#include <memory>

#include "db/sqlite.h"
#include "state.h"

namespace tolvy::test {

// A fresh in-memory library at the current schema; throws on error, which
// fails the calling test.
db::Connection open_memory_library();
// The same, wrapped as the managed AppDb.
std::shared_ptr<AppDb> make_app_db();

}  // namespace tolvy::test
