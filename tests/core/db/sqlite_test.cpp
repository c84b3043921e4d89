/*
 * Exercises the SQLite wrapper on private in-memory databases, then the lock around the shared
 * connection and the registry of shared objects. Values go in through numbered or in-order
 * binding, are stepped over as rows and come back through typed getters, so each stage is checked
 * against what the engine really stored. Failures travel as result objects, and the tests pin
 * their texts because callers see those strings. The lock tests show that an exception thrown
 * under the guard closes the database for later users, while a normal release does not.
 */
#include "db/sqlite.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/state.h"

namespace tolvy::db {
namespace {

// EXPECT is used because ASSERT returns without a value and would not compile in a function that
// returns a connection. The connection is then moved out of the result.
Connection mem() {
  auto c = Connection::open_memory();
  EXPECT_TRUE(c.ok()) << c.error();
  return std::move(c).value();
}

TEST(Sqlite, NumberedAndInOrderBindingRoundTrip) {
  auto c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (a INTEGER, b REAL, c TEXT, d BLOB)").ok());
  // The placeholder number, not its position, picks the bound value: column a takes parameter 2,
  // which is -7, and column b takes parameter 1, which is 2.5.
  auto ins = c.prepare("INSERT INTO t VALUES (?2, ?1, ?3, ?4)");
  ASSERT_TRUE(ins.ok());
  const std::uint8_t bytes[] = {1, 0, 255};
  // The explicit length 3 keeps the NUL inside the text; built from the bare literal, the string
  // would stop after "x".
  ins->bind(2, std::int64_t{-7}).bind(1, 2.5).bind(3, std::string("x\0y", 3)).bind_blob(4, Blob(bytes));
  ASSERT_TRUE(ins->run().ok());
  auto ins2 = c.prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
  // Each push fills the next placeholder from left to right. An empty optional is stored as NULL,
  // an engaged one as its value.
  ins2->push(std::int64_t{9}).push(db::null).push(std::optional<std::string>{}).push(std::optional<double>{1.0});
  ASSERT_TRUE(ins2->run().ok());

  auto sel = c.prepare("SELECT a, b, c, d FROM t ORDER BY rowid");
  ASSERT_TRUE(sel->step().value());
  EXPECT_EQ(sel->get_i64(0).value(), -7);
  EXPECT_EQ(sel->get_f64(1).value(), 2.5);
  EXPECT_EQ(sel->get_text(2).value(), std::string("x\0y", 3));
  EXPECT_EQ(sel->get_blob(3).value(), (std::vector<std::uint8_t>{1, 0, 255}));
  ASSERT_TRUE(sel->step().value());
  EXPECT_EQ(sel->get_i64(0).value(), 9);
  EXPECT_FALSE(sel->get_opt_f64(1).value().has_value());
  EXPECT_FALSE(sel->get_opt_text(2).value().has_value());
  EXPECT_EQ(sel->get_f64(3).value(), 1.0);  // a real stored in a BLOB column reads as real
  EXPECT_FALSE(sel->step().value());
}

TEST(Sqlite, GettersRefuseStoredValuesOfTheWrongType) {
  auto c = mem();
  // One row holds a real, a text, a blob, a NULL and an integer, so a getter can be tried against
  // a neighbour's type without new data.
  auto st = c.prepare("SELECT 1.5, 'txt', x'00', NULL, 3");
  ASSERT_TRUE(st->step().value());
  EXPECT_FALSE(st->get_i64(0).ok());       // real in an integer column
  EXPECT_FALSE(st->get_opt_i64(1).ok());   // text where a number is expected
  EXPECT_FALSE(st->get_f64(1).ok());
  EXPECT_FALSE(st->get_text(2).ok());      // blob is not text
  EXPECT_FALSE(st->get_i64(3).ok());       // NULL where a value is required
  EXPECT_FALSE(st->get_text(3).ok());
  EXPECT_EQ(st->get_f64(4).value(), 3.0);  // integers convert to floats
  EXPECT_NE(st->get_i64(0).error().find("index: 0"), std::string::npos);
}

TEST(Sqlite, QueryRowWithoutRowsGivesTheWrapperText) {
  auto c = mem();
  // The constant false condition yields no row, so the callback is not reached and the error comes
  // from query_row itself.
  auto st = c.prepare("SELECT 1 WHERE 0");
  auto r = query_row(*st, [](Statement& s) { return s.get_i64(0); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Query returned no rows");
}

TEST(Sqlite, TransactionRollsBackOnEveryEarlyExit) {
  auto c = mem();
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (a INTEGER)").ok());
  {
    // The scope ends without a commit, so the destructor has to roll back row 1 and return the
    // connection to autocommit.
    auto tx = Transaction::begin(c);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(c.execute_batch("INSERT INTO t VALUES (1)").ok());
  }  // abandoned
  EXPECT_TRUE(c.autocommit());
  {
    auto tx = Transaction::begin(c);
    ASSERT_TRUE(c.execute_batch("INSERT INTO t VALUES (2)").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  // Had the abandoned insert survived, the concatenation would hold both values instead of "2".
  auto st = c.prepare("SELECT group_concat(a) FROM t");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->get_text(0).value(), "2");
}

TEST(Sqlite, PrepareAndStepErrorsCarrySqliteText) {
  auto c = mem();
  // A misspelt keyword fails while the statement is compiled; the constraint further down fails
  // only when the statement runs.
  auto bad = c.prepare("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("syntax error"), std::string::npos);
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (a TEXT NOT NULL)").ok());
  auto ins = c.prepare("INSERT INTO t VALUES (?1)");
  ins->bind(1, db::null);
  auto r = ins->run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "NOT NULL constraint failed: t.a");
}

TEST(Sqlite, VariableLimitIsRaised) {
  auto c = mem();
  // Passing -1 makes SQLite report the current limit without changing it.
  EXPECT_EQ(sqlite3_limit(c.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
}

TEST(AppDbLock, PoisonedByAHolderThatThrowsAndStaysPoisoned) {
  AppDb db(mem());
  try {
    auto g = db.lock();
    ASSERT_TRUE(g.ok());
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // Repeated attempts show that a refused lock does not clear the poisoned state.
  for (int i = 0; i < 3; ++i) {
    auto again = db.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  }
}

TEST(AppDbLock, NormalReleaseDoesNotPoison) {
  AppDb db(mem());
  { auto g = db.lock(); ASSERT_TRUE(g.ok()); }
  EXPECT_TRUE(db.lock().ok());
}

TEST(StateRegistryTest, KeepsTheFirstValuePerType) {
  StateRegistry reg;
  // The first registration for a type wins and the second is refused with false, leaving 1 in
  // place. Asking for a type never registered gives a null pointer.
  EXPECT_TRUE(reg.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(reg.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*reg.get<int>(), 1);
  EXPECT_EQ(reg.get<double>(), nullptr);
}

}  // namespace
}  // namespace tolvy::db

namespace tolvy::db {
namespace {

// The table exists but is empty, so the failure is about the missing row and not the schema. The
// code is checked beside the text so that callers can tell absence from other errors without
// comparing strings.
TEST(QueryRow, NoRowIsNotFoundWithTheFixedText) {
  auto c = Connection::open_memory();
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->execute_batch("CREATE TABLE t (a INTEGER)").ok());
  auto st = c->prepare("SELECT a FROM t");
  ASSERT_TRUE(st.ok());
  auto r = query_row(*st, [](Statement& s) { return s.get_i64(0); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kNoRows);
  EXPECT_EQ(r.code(), ErrorCode::NotFound);
}

}  // namespace
}  // namespace tolvy::db
