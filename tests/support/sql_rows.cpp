/*
 * Steps a prepared statement to its end and turns its rows into strings; NULL is tested before the
 * text is read, so it stays distinct from an empty string.
 */
#include "support/sql_rows.h"

#include <gtest/gtest.h>

namespace tolvy::test {

Rows rows(db::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql << ": " << st.error();
  Rows out;
  if (!st.ok()) return out;
  while (st->step().value()) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st->raw()); ++i) {
      if (i) row += "|";
      row += st->is_null(i) ? std::string("NULL") : std::string(st->text_view(i));
    }
    out.push_back(row);
  }
  return out;
}

}  // namespace tolvy::test
