#include "support/library.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db/migrate.h"
#include "startup/library.h"
#include "tempos/ladder_policy.h"

namespace tolvy::test {

db::Connection open_memory_library() {
  auto conn = db::Connection::open_memory();
  if (!conn.ok()) throw std::runtime_error("cannot open an in-memory library: " + conn.error());
  if (auto s = startup::apply_connection_pragmas(*conn); !s.ok())
    throw std::runtime_error("connection pragmas failed: " + s.error());
  if (auto s = db::migrate(*conn, tempos::kLadderPolicy); !s.ok()) throw std::runtime_error("migration failed: " + s.error());
  // An in-memory SQLite database lives only as long as its connection, so whoever receives this
  // owns the data.
  return std::move(conn).value();
}

std::shared_ptr<AppDb> make_app_db() { return std::make_shared<AppDb>(open_memory_library()); }

db::Connection open_library_file(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  auto c = db::Connection::open(file.string());
  EXPECT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(startup::apply_connection_pragmas(*c).ok());
  return std::move(c).value();
}

db::Connection make_library_file(const std::filesystem::path& file) {
  auto c = open_library_file(file);
  auto s = db::migrate(c, tempos::kLadderPolicy);
  EXPECT_TRUE(s.ok()) << s.error();
  return c;
}

}  // namespace tolvy::test
