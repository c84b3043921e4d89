#include "support/library.h"

#include <stdexcept>
#include <string>

#include "db/migrate.h"
#include "db/open.h"

namespace tolvy::test {

db::Connection open_memory_library() {
  auto conn = db::Connection::open_memory();
  if (!conn.ok()) throw std::runtime_error("cannot open an in-memory library: " + conn.error());
  if (auto s = db::apply_connection_pragmas(*conn); !s.ok())
    throw std::runtime_error("connection pragmas failed: " + s.error());
  if (auto s = db::migrate(*conn); !s.ok()) throw std::runtime_error("migration failed: " + s.error());
  return std::move(conn).value();
}

std::shared_ptr<AppDb> make_app_db() { return std::make_shared<AppDb>(open_memory_library()); }

}  // namespace tolvy::test
