#include "startup/library.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "db/location.h"
#include "db/migrate.h"
#include "folders/registry.h"
#include "tempos/ladder_policy.h"
#include "util/log.h"

namespace tolvy::startup {

using db::Connection;
using db::data_dir;
using db::kDatabaseFileName;
using db::legacy_database_path;
using db::migrate;

namespace fs = std::filesystem;

namespace {

// The product's own messages; keep them in Russian, word for word.
constexpr const char* kCannotCreateFolder = "Не удалось создать директорию Tolvy";
constexpr const char* kCannotOpen = "Не удалось открыть базу данных";
constexpr const char* kCannotApplyPragmas = "Не удалось применить PRAGMA";
constexpr const char* kMigrationFailed = "Ошибка при применении миграций БД";
constexpr const char* kMergeFailed = "Не удалось слить вложенные корни источников:";
constexpr const char* kWalSuffix = "-wal";
constexpr const char* kPartialSuffix = ".partial";

Error startup_error(const char* message, const std::string& underlying) {
  return err(std::string(message) + ": " + underlying);
}

fs::path with_suffix(const fs::path& p, const char* suffix) { return fs::path(p.string() + suffix); }

// Folds the legacy database's write-ahead log into its main file, so that
// moving the main file alone carries every committed row. The last
// connection's close removes the emptied log. Failures are left to the
// caller, which looks at what remains of the log.
void checkpoint(const fs::path& database) {
  sqlite3* conn = nullptr;
  // No CREATE flag: a file that vanished meanwhile must not come back empty.
  if (sqlite3_open_v2(database.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
      SQLITE_OK) {
    // The read first lets SQLite recover a hot journal or an unindexed log.
    (void)sqlite3_exec(conn, "SELECT COUNT(*) FROM sqlite_master; PRAGMA wal_checkpoint(TRUNCATE);",
                       nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(conn);
}

bool non_empty_file(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return !ec && size > 0;
}

struct Transfer {
  bool done = false;
  bool copied = false;        // the rename failed and a copy stands in
  std::string rename_error;   // why the rename failed, when copied
};

// Renames `from` to `to`; when the rename fails (another file system, for
// one), copies through a temporary name instead and keeps `from`.
Transfer transfer(const fs::path& from, const fs::path& to) {
  Transfer t;
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) {
    t.done = true;
    return t;
  }
  t.rename_error = ec.message();
  const fs::path partial = with_suffix(to, kPartialSuffix);
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return t;
  }
  t.done = true;
  t.copied = true;
  return t;
}

// Puts a transferred file back: a copy is removed, a renamed file returns.
void undo(const Transfer& t, const fs::path& from, const fs::path& to) {
  if (!t.done) return;
  std::error_code ignored;
  if (t.copied) fs::remove(to, ignored);
  else fs::rename(to, from, ignored);
}

}  // namespace

Status apply_connection_pragmas(Connection& conn) { return conn.execute_batch(kConnectionPragmas); }

Status apply_performance_pragmas(Connection& conn) { return conn.execute_batch(kConnectionMmapPragma); }

void move_legacy_database(const fs::path& data_folder) {
  std::error_code ec;
  const fs::path legacy = legacy_database_path(data_folder);
  const fs::path target = data_folder / kDatabaseFileName;
  const bool legacy_found = fs::exists(legacy, ec);
  if (ec || !legacy_found) return;
  const bool target_found = fs::exists(target, ec);
  if (ec || target_found) return;
  fs::create_directories(data_folder, ec);
  if (ec) return;

  checkpoint(legacy);
  // A log the checkpoint could not empty still holds committed rows: it
  // travels with the main file, ahead of it, so a crash in between never
  // leaves a moved database without its log.
  const fs::path legacy_wal = with_suffix(legacy, kWalSuffix);
  const fs::path target_wal = with_suffix(target, kWalSuffix);
  Transfer wal;
  if (non_empty_file(legacy_wal)) {
    wal = transfer(legacy_wal, target_wal);
    if (!wal.done) return;
  }
  const Transfer main = transfer(legacy, target);
  if (!main.done) {
    undo(wal, legacy_wal, target_wal);
    return;
  }
  if (main.copied) {
    // The product's own log line; keep it in Russian, word for word.
    log_line("open_library_db: не удалось переместить " + legacy.string() + " (" + main.rename_error +
             "); база данных скопирована в " + target.string() + ", прежний файл оставлен на месте");
  }
  // Succeeds only when nothing else is left in the legacy folder.
  fs::remove(legacy.parent_path(), ec);
}

Result<Connection> open_library_connection(const fs::path& data_folder) {
  move_legacy_database(data_folder);

  std::error_code ec;
  fs::create_directories(data_folder, ec);
  if (!ec && !fs::is_directory(data_folder, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return startup_error(kCannotCreateFolder, ec.message());

  auto conn = Connection::open((data_folder / kDatabaseFileName).string());
  if (!conn.ok()) return startup_error(kCannotOpen, conn.error());
  if (auto s = apply_connection_pragmas(*conn); !s.ok()) return startup_error(kCannotApplyPragmas, s.error());
  // Without the map the library is read page by page as before: only slower.
  (void)apply_performance_pragmas(*conn);
  if (auto s = migrate(*conn, tempos::kLadderPolicy); !s.ok()) return startup_error(kMigrationFailed, s.error());
  // Sources left nested by an older build are merged; a failure leaves them
  // as they were and start-up goes on.
  if (auto merged = folders::merge_nested_folders(*conn); !merged.ok())
    log_line(std::string(kMergeFailed) + " " + merged.error());
  return conn;
}

Result<Connection> open_library_connection() {
  TOLVY_ASSIGN(const fs::path folder, data_dir());
  return open_library_connection(folder);
}

std::shared_ptr<AppDb> open_library_db() {
  auto conn = open_library_connection();
  if (!conn.ok()) {
    log_fatal_line(conn.error());
    std::abort();
  }
  return std::make_shared<AppDb>(std::move(conn).value());
}

}  // namespace tolvy::startup
