// Reading a text column into a list: text rows only, in order, and a
// failing step ends the list without an error.
#include "db/string_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvy::db {
namespace {

TEST(CollectStringRows, KeepsTextRowsInOrder) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v);"
                                  "INSERT INTO t VALUES ('a'), (1), (NULL), (X'61'), (2.5),"
                                  " (CAST(X'FF' AS TEXT)), ('b'), ('');")
                  .ok());
  auto st = conn->prepare("SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(collect_string_rows(*st), (std::vector<std::string>{"a", "b", ""}));
}

TEST(CollectStringRows, FailingStepEndsTheList) {
  auto conn = Connection::open_memory();
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (x INTEGER);"
                                  "INSERT INTO t VALUES (1), (2), (3), (4);")
                  .ok());
  // abs() of the smallest integer overflows: a run-time error at row 3 (the
  // operand depends on x so SQLite cannot evaluate it once up front).
  auto st = conn->prepare(
      "SELECT CASE WHEN x = 3 THEN abs(x - 9223372036854775807 - 4) ELSE 'r' || x END "
      "FROM t ORDER BY rowid");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(collect_string_rows(*st), (std::vector<std::string>{"r1", "r2"}));
}

}  // namespace
}  // namespace tolvy::db
