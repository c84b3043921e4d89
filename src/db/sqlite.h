// A thin RAII layer over the SQLite C API: one connection, prepared statements
// with numbered or in-order binding, typed column getters that refuse values of
// the wrong stored type, and deferred transactions that roll back on every
// early exit. Not thread-safe: callers serialise use through AppDb's lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/result.h"

namespace tolvy::db {

// The wrapper's own text for a single-row query that found nothing.
inline constexpr const char* kNoRows = "Query returned no rows";

struct Null {};
inline constexpr Null null{};
using Blob = std::span<const std::uint8_t>;

class Statement;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens with read-write, create, URI names and no SQLite mutex, and raises
  // the bound-parameter limit to 32766.
  static Result<Connection> open(const std::string& path);
  static Result<Connection> open_memory();

  // Runs a batch of statements (no parameters).
  Status execute_batch(const std::string& sql);
  // Prepares one statement; the error is SQLite's own text.
  Result<Statement> prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;
  int changes() const;
  bool autocommit() const;  // true when no transaction is open
  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Numbered binding (?1 is index 1). Binding errors surface at step().
  Statement& bind(int index, std::int64_t v);
  Statement& bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
  Statement& bind(int index, Null);
  Statement& bind_blob(int index, Blob v);
  template <class T>
  Statement& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, null);
  }

  // In-order binding for statements built at run time (anonymous "?").
  template <class T>
  Statement& push(const T& v) {
    return bind(++next_, v);
  }

  // Advances: true when a row is ready, false when done.
  Result<bool> step();
  // Runs a statement that yields no rows of interest; returns the change count.
  Result<int> run();
  Status reset();

  // Column readers. They refuse a stored value of a type they cannot take,
  // with a conversion error naming the column.
  int column_type(int col) const;  // SQLITE_INTEGER, SQLITE_FLOAT, ...
  bool is_null(int col) const;
  Result<std::int64_t> get_i64(int col) const;                // INTEGER only
  Result<std::optional<std::int64_t>> get_opt_i64(int col) const;
  Result<double> get_f64(int col) const;                      // REAL, or INTEGER converted
  Result<std::optional<double>> get_opt_f64(int col) const;
  Result<std::string> get_text(int col) const;                // TEXT only
  Result<std::optional<std::string>> get_opt_text(int col) const;
  std::string_view text_view(int col) const;                  // unchecked, valid until next step
  Result<std::vector<std::uint8_t>> get_blob(int col) const;  // BLOB or TEXT bytes

  sqlite3_stmt* raw() const { return st_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* st, sqlite3* db) : st_(st), db_(db) {}
  Error conversion_error(int col, const char* wanted) const;
  Error bind_error_or(Error fallback) const;

  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
  int next_ = 0;
  int bind_rc_ = SQLITE_OK;
};

// "BEGIN DEFERRED" ... "COMMIT"; rolled back when destroyed uncommitted.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();
  Status rollback();

 private:
  explicit Transaction(Connection* c) : conn_(c) {}
  Connection* conn_ = nullptr;
};

// Runs a statement expected to yield one row and reads it with `read`;
// no row gives kNoRows (ErrorCode::NotFound).
template <class F>
auto query_row(Statement& st, F&& read) -> decltype(read(st)) {
  auto stepped = st.step();
  if (!stepped.ok()) return err(stepped.error());
  if (!stepped.value()) return err(kNoRows, ErrorCode::NotFound);
  return read(st);
}

// Steps through every row and hands each to `visit` (Statement& -> Status);
// the first failing step or visit ends the walk with its error.
template <class F>
Status for_each_row(Statement& st, F&& visit) {
  for (;;) {
    auto stepped = st.step();
    if (!stepped.ok()) return std::move(stepped).take_error();
    if (!stepped.value()) return {};
    TOLVY_TRY(visit(st));
  }
}

// Every row read by `read` (Statement& -> Result<T>), in the statement's
// order; the first failing step or read is the error, never a shorter list.
template <class F>
auto query_rows(Statement& st, F&& read) -> Result<std::vector<typename std::invoke_result_t<F&, Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<F&, Statement&>::value_type> out;
  TOLVY_TRY(for_each_row(st, [&](Statement& row) -> Status {
    TOLVY_ASSIGN(auto value, read(row));
    out.push_back(std::move(value));
    return {};
  }));
  return out;
}

// `count` anonymous placeholders joined by `separator` ("?, ?, ?"), for IN
// lists and VALUES rows built at run time.
std::string placeholders(std::size_t count, std::string_view separator = ", ");

// The first column of every row as text, in the statement's order; the first
// failing step or non-text value is the error, never a shorter list.
Result<std::vector<std::string>> query_texts(Statement& st);

}  // namespace tolvy::db
