// Small helpers for the catalogue edit tests: a library behind a real AppDb
// with a recording platform, set up and inspected through short SQL calls
// that each take the lock for themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/state.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"

namespace tolvy::test {

struct EditLibrary {
  std::shared_ptr<AppDb> db = make_app_db();
  FakePlatform platform;
  App app{platform};

  EditLibrary() { app.state.manage<AppDb>(db); }

  AppDb::Guard lock() {
    auto g = db->lock();
    if (!g.ok()) throw std::runtime_error("lock: " + g.error());
    return std::move(g).value();
  }
  std::int64_t folder(const std::string& path) {
    auto g = lock();
    return insert_folder(g.conn(), path);
  }
  std::int64_t file(const FileRow& row) {
    auto g = lock();
    return insert_file(g.conn(), row);
  }
  // A row for `path` in the folder `folder_id`; missing when `missing` is 1.
  std::int64_t file_at(std::int64_t folder_id, const std::string& path, std::int64_t missing = 0) {
    FileRow r;
    r.folder_id = folder_id;
    r.path = path;
    r.is_missing = missing;
    return file(r);
  }
  std::int64_t tag(const std::string& name, std::int64_t created_at = 1700000000) {
    auto g = lock();
    return insert_tag(g.conn(), name, created_at);
  }
  void link(std::int64_t file_id, std::int64_t tag_id) {
    auto g = lock();
    link_tag(g.conn(), file_id, tag_id);
  }
  void sql(const std::string& text) {
    auto g = lock();
    exec_sql(g.conn(), text);
  }

  // Column 0 of the first row, or nullopt for NULL or no row.
  std::optional<std::string> text(const std::string& query) {
    auto g = lock();
    auto st = prepared(g, query);
    if (!step(st) || st.is_null(0)) return std::nullopt;
    return std::string(st.text_view(0));
  }
  std::optional<std::int64_t> integer(const std::string& query) {
    auto g = lock();
    auto st = prepared(g, query);
    if (!step(st) || st.is_null(0)) return std::nullopt;
    return sqlite3_column_int64(st.raw(), 0);
  }
  std::optional<double> real(const std::string& query) {
    auto g = lock();
    auto st = prepared(g, query);
    if (!step(st) || st.is_null(0)) return std::nullopt;
    return sqlite3_column_double(st.raw(), 0);
  }
  // Column 0 of every row as integers.
  std::vector<std::int64_t> integers(const std::string& query) {
    auto g = lock();
    auto st = prepared(g, query);
    std::vector<std::int64_t> out;
    while (step(st)) out.push_back(sqlite3_column_int64(st.raw(), 0));
    return out;
  }

 private:
  static db::Statement prepared(AppDb::Guard& g, const std::string& query) {
    auto st = g->prepare(query);
    if (!st.ok()) throw std::runtime_error("prepare: " + st.error());
    return std::move(st).value();
  }
  static bool step(db::Statement& st) {
    auto r = st.step();
    if (!r.ok()) throw std::runtime_error("step: " + r.error());
    return r.value();
  }
};

// Every statement the connection starts while the recorder lives: its SQL
// text as written and its number of parameters.
struct StatementLog {
  struct Entry {
    std::string sql;
    int parameters = 0;
  };
  std::vector<Entry> entries;

  explicit StatementLog(EditLibrary& lib) : lib_(lib) {
    auto g = lib_.lock();
    sqlite3_trace_v2(g->raw(), SQLITE_TRACE_STMT, &StatementLog::record, this);
  }
  ~StatementLog() {
    auto g = lib_.lock();
    sqlite3_trace_v2(g->raw(), 0, nullptr, nullptr);
  }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  // Entries whose text starts with `prefix`.
  std::vector<Entry> starting(const std::string& prefix) const {
    std::vector<Entry> out;
    for (const auto& e : entries)
      if (e.sql.starts_with(prefix)) out.push_back(e);
    return out;
  }

 private:
  static int record(unsigned, void* self, void* stmt, void* sql) {
    auto* log = static_cast<StatementLog*>(self);
    const char* text = static_cast<const char*>(sql);
    // Statements run by a trigger arrive as "-- ..." comments; keep them apart.
    log->entries.push_back({text ? text : "", sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt))});
    return 0;
  }
  EditLibrary& lib_;
};

}  // namespace tolvy::test
