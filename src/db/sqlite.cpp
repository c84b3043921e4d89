/*
 * Wraps SQLite handles so that each has one owner, and turns result codes into Result or Status
 * values. A Connection prepares a Statement, the statement takes bindings and remembers their
 * first failure, and step() reports that failure instead of running. Column readers look at the
 * row step() has just reached. A Transaction keeps a plain pointer to its Connection, which must
 * neither move nor die before it.
 */
#include "db/sqlite.h"

#include <string>

namespace tolvy::db {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// sqlite3_close_v2 tolerates statements that are still alive: the handle is freed once the last of
// them is finalized, so either may be destroyed first.
Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Result<Connection> Connection::open(const std::string& path) {
  // c_str() would end at the NUL, so a path of "a", NUL, "b" would silently open the file "a".
  if (path.find('\0') != std::string::npos) return err("path contains a NUL byte");
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message belongs to that handle, so it is
    // copied before the close.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return err(msg);
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 32766);
  return Connection(db);
}

Result<Connection> Connection::open_memory() { return open(":memory:"); }

Status Connection::execute_batch(const std::string& sql) {
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return err(text);
  }
  return {};
}

// The length goes along as a byte count, so the view needs no terminating NUL. SQLite compiles
// only the first statement of the text; the rest is ignored.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    if (st) sqlite3_finalize(st);
    return err(sqlite3_errmsg(db_));
  }
  return Statement(st, db_);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

Statement::~Statement() {
  if (st_) sqlite3_finalize(st_);
}

Statement::Statement(Statement&& o) noexcept
    : st_(o.st_), db_(o.db_), next_(o.next_), bind_rc_(o.bind_rc_) {
  o.st_ = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (st_) sqlite3_finalize(st_);
    st_ = o.st_;
    db_ = o.db_;
    next_ = o.next_;
    bind_rc_ = o.bind_rc_;
    o.st_ = nullptr;
  }
  return *this;
}

// Keeps only the first failure, so chained binds can run on and a later success does not hide it.
#define TOLVY_BIND(call)                                  \
  do {                                                    \
    const int rc_ = (call);                               \
    if (rc_ != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc_; \
  } while (0)

Statement& Statement::bind(int index, std::int64_t v) {
  TOLVY_BIND(sqlite3_bind_int64(st_, index, v));
  return *this;
}
Statement& Statement::bind(int index, double v) {
  TOLVY_BIND(sqlite3_bind_double(st_, index, v));
  return *this;
}
// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary may be bound.
Statement& Statement::bind(int index, std::string_view v) {
  TOLVY_BIND(sqlite3_bind_text64(st_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind(int index, Null) {
  TOLVY_BIND(sqlite3_bind_null(st_, index));
  return *this;
}
Statement& Statement::bind_blob(int index, Blob v) {
  TOLVY_BIND(sqlite3_bind_blob64(st_, index, v.data(), v.size(), SQLITE_TRANSIENT));
  return *this;
}
#undef TOLVY_BIND

Error Statement::bind_error_or(Error fallback) const {
  if (bind_rc_ != SQLITE_OK) return err(sqlite3_errstr(bind_rc_));
  return fallback;
}

Result<bool> Statement::step() {
  if (bind_rc_ != SQLITE_OK) return bind_error_or(err(""));
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(sqlite3_errmsg(db_));
}

// Steps to the end because a statement may yield rows first. The count is SQLite's for the latest
// INSERT, UPDATE or DELETE on the connection; another kind of statement does not set it to zero.
Result<int> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r.ok()) return err(r.error());
    if (!r.value()) break;
  }
  return sqlite3_changes(db_);
}

// Must come before new bindings once a statement has been stepped, as SQLite refuses to bind while
// it is mid-run. Parameters go back to NULL and push() starts at index 1 again. The code of
// sqlite3_reset is dropped because it repeats the last step's failure.
Status Statement::reset() {
  next_ = 0;
  bind_rc_ = SQLITE_OK;
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  return {};
}

int Statement::column_type(int col) const { return sqlite3_column_type(st_, col); }
bool Statement::is_null(int col) const { return column_type(col) == SQLITE_NULL; }

Error Statement::conversion_error(int col, const char* wanted) const {
  const char* name = sqlite3_column_name(st_, col);
  return err(std::string("Invalid column type ") + type_name(column_type(col)) + " at index: " +
             std::to_string(col) + ", name: " + (name ? name : "") + " (expected " + wanted + ")");
}

Result<std::int64_t> Statement::get_i64(int col) const {
  if (column_type(col) != SQLITE_INTEGER) return conversion_error(col, "Integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(st_, col));
}

Result<std::optional<std::int64_t>> Statement::get_opt_i64(int col) const {
  const int t = column_type(col);
  if (t == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (t != SQLITE_INTEGER) return conversion_error(col, "Integer or Null");
  return std::optional<std::int64_t>(sqlite3_column_int64(st_, col));
}

// An INTEGER is accepted because a column without REAL affinity can store a whole number that way:
// 120 reads as 120.0.
Result<double> Statement::get_f64(int col) const {
  const int t = column_type(col);
  if (t == SQLITE_FLOAT) return sqlite3_column_double(st_, col);
  if (t == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(st_, col));
  return conversion_error(col, "Real");
}

Result<std::optional<double>> Statement::get_opt_f64(int col) const {
  const int t = column_type(col);
  if (t == SQLITE_NULL) return std::optional<double>{};
  if (t == SQLITE_FLOAT) return std::optional<double>(sqlite3_column_double(st_, col));
  if (t == SQLITE_INTEGER) return std::optional<double>(static_cast<double>(sqlite3_column_int64(st_, col)));
  return conversion_error(col, "Real or Null");
}

std::string_view Statement::text_view(int col) const {
  // The text call comes first: it may convert the value, and the byte count must describe the
  // converted form. NULL gives a null pointer and so an empty view.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  const int n = sqlite3_column_bytes(st_, col);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

Result<std::string> Statement::get_text(int col) const {
  if (column_type(col) != SQLITE_TEXT) return conversion_error(col, "Text");
  return std::string(text_view(col));
}

Result<std::optional<std::string>> Statement::get_opt_text(int col) const {
  const int t = column_type(col);
  if (t == SQLITE_NULL) return std::optional<std::string>{};
  if (t != SQLITE_TEXT) return conversion_error(col, "Text or Null");
  return std::optional<std::string>(std::string(text_view(col)));
}

Result<std::vector<std::uint8_t>> Statement::get_blob(int col) const {
  const int t = column_type(col);
  if (t != SQLITE_BLOB && t != SQLITE_TEXT) return conversion_error(col, "Blob");
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, col));
  const int n = sqlite3_column_bytes(st_, col);
  return std::vector<std::uint8_t>(p, p + n);
}

Result<Transaction> Transaction::begin(Connection& conn) {
  // DEFERRED takes no lock yet; the first read or write does, so a busy database shows up there.
  // BEGIN fails when a transaction is already open.
  auto s = conn.execute_batch("BEGIN DEFERRED");
  if (!s.ok()) return err(s.error());
  return Transaction(&conn);
}

// After a success conn_ is null, so a second commit is an error and the destructor does nothing.
Status Transaction::commit() {
  if (!conn_) return err("transaction already finished");
  auto s = conn_->execute_batch("COMMIT");
  if (!s.ok()) {
    // A failed COMMIT can leave the transaction open; the destructor rolls back.
    if (conn_->autocommit()) conn_ = nullptr;
    return s;
  }
  conn_ = nullptr;
  return {};
}

Status Transaction::rollback() {
  if (!conn_) return {};
  Connection* c = conn_;
  // Cleared before the ROLLBACK runs, so the destructor will not try again even if it fails.
  conn_ = nullptr;
  if (c->autocommit()) return {};  // SQLite already ended it
  return c->execute_batch("ROLLBACK");
}

Transaction::~Transaction() {
  if (conn_ && !conn_->autocommit()) (void)conn_->execute_batch("ROLLBACK");
}

std::string placeholders(std::size_t count, std::string_view separator) {
  std::string out;
  // Reserves one separator too many: for 3 and ", " that is 9 bytes, while "?, ?, ?" takes 7.
  out.reserve(count * (1 + separator.size()));
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.append(separator);
    out.push_back('?');
  }
  return out;
}

Result<std::vector<std::string>> query_texts(Statement& st) {
  return query_rows(st, [](Statement& row) { return row.get_text(0); });
}

}  // namespace tolvy::db
