/*
 * Stores scanned files in batches and reports them as progress events. A flush upserts the batch
 * in one transaction, reads the stored rows back under a second lock and then emits the event with
 * no lock held. The rows are read back because the upsert may keep older values, so the scanned
 * record is not always what the library holds. Prepared statements are kept between flushes and
 * belong to the shared connection, which is why the destructor needs the lock as well.
 */
#include "scan/batch_writer.h"

#include <algorithm>
#include <chrono>

#include "catalogue/file_row.h"
#include "records/jobs.h"
#include "records/json.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"

namespace tolvy::scan {
namespace {

// For files already stored in one of these categories, a tempo found in the audio does not replace
// the stored one.
constexpr const char* kTempoExempt[] = {"pad", "strings", "brass", "fx"};

std::string build_upsert_sql() {
  // IS and IS NOT are used because bpm_source may be NULL: a plain comparison would yield NULL,
  // and the CASE would then keep the old tempo for files that never had one.
  const std::string guard =
      "files.bpm_source IS NOT 'manual' AND NOT (excluded.bpm_source IS 'audio' AND "
      "files.category IN (" +
      tempo_exempt_category_list() + "))";
  // "files" is the stored row and "excluded" the scanned one. Columns not listed, such as name,
  // folder_id and date_added, keep their stored values. A category is filled in only over 'none',
  // so a stored 'pad' survives a scan that says 'none'. SQLite evaluates the right-hand sides
  // before assigning, so the tempo guard sees the old category. Where the guard lets the tempo
  // through, an empty scanned bpm also clears the stored one.
  const std::string assignments[] = {
      "duration        = excluded.duration",
      "file_size       = excluded.file_size",
      "channels        = excluded.channels",
      "bit_depth       = excluded.bit_depth",
      "sample_rate     = excluded.sample_rate",
      "category        = CASE WHEN files.category = 'none' AND files.folder_id = excluded.folder_id THEN "
      "excluded.category ELSE files.category END",
      "classified_by   = CASE WHEN files.category = 'none' AND files.folder_id = excluded.folder_id THEN "
      "excluded.classified_by ELSE files.classified_by END",
      "file_created_at = COALESCE(files.file_created_at, excluded.file_created_at)",
      "peaks_mini      = excluded.peaks_mini",
      "peak_abs        = excluded.peak_abs",
      "rms_total       = excluded.rms_total",
      "bpm             = CASE WHEN files.folder_id = excluded.folder_id AND " + guard +
          " THEN excluded.bpm ELSE files.bpm END",
      "bpm_source      = CASE WHEN files.folder_id = excluded.folder_id AND " + guard +
          " THEN excluded.bpm_source ELSE files.bpm_source END",
      "file_mtime_ns      = excluded.file_mtime_ns",
      "is_missing      = 0",
  };
  // The column order must match the numbers in bind_record; bpm is ?15, but its source comes last
  // as ?18.
  std::string sql =
      "INSERT INTO files (folder_id, path, name, duration, file_size, channels, bit_depth, sample_rate, "
      "category, date_added, file_created_at, peaks_mini, peak_abs, rms_total, bpm, file_mtime_ns, "
      "classified_by, bpm_source) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18) "
      "ON CONFLICT(path) DO UPDATE SET ";
  bool first = true;
  for (const auto& a : assignments) {
    if (!first) sql += ", ";
    sql += a;
    first = false;
  }
  return sql;
}

void bind_record(db::Statement& st, const ScannedFile& f) {
  st.bind(1, f.folder_id)
      .bind(2, f.path)
      .bind(3, f.name)
      .bind(4, f.duration)
      .bind(5, f.file_size)
      .bind(6, f.channels)
      .bind(7, f.bit_depth)
      .bind(8, f.sample_rate)
      .bind(9, f.category)
      .bind(10, f.date_added)
      .bind(11, f.file_created_at)
      .bind_blob(12, f.peaks_mini)
      .bind(13, f.peak_abs)
      .bind(14, f.rms_total)
      .bind(15, f.bpm)
      .bind(16, f.file_mtime_ns)
      .bind(17, f.classified_by)
      .bind(18, f.bpm_source);
}

// Three paths give IN (?1,?2,?3). There is no ORDER BY, so rows need not come back in the order of
// the paths.
std::string read_back_sql(std::size_t paths) {
  std::string sql = "SELECT ";
  sql += catalogue::kFileSelectList;
  sql += " FROM files WHERE path IN (";
  for (std::size_t i = 0; i < paths; ++i) {
    if (i > 0) sql += ',';
    sql += '?' + std::to_string(i + 1);
  }
  sql += ')';
  return sql;
}

// A statement kept past a poisoned lock cannot be finalised safely (another
// thread may still be inside the connection), so it is left unfinalised: a
// small leak, only after another task already failed.
void abandon(std::optional<db::Statement>& st) {
  // The heap copy is never deleted, so its destructor never runs; the reset below then only drops
  // the moved-from object.
  if (st) (void)new db::Statement(std::move(*st));
  st.reset();
}

}  // namespace

// Gives 'pad', 'strings', 'brass', 'fx', quoted for use inside an SQL IN list.
std::string tempo_exempt_category_list() {
  std::string out;
  for (const char* c : kTempoExempt) {
    if (!out.empty()) out += ", ";
    out += '\'';
    out += c;
    out += '\'';
  }
  return out;
}

const std::string& batch_upsert_sql() {
  // Built on the first call, and the reference stays valid for the rest of the program.
  static const std::string sql = build_upsert_sql();
  return sql;
}

ScanBatchWriter::~ScanBatchWriter() {
  // A writer that never prepared a statement skips the lock altogether.
  const bool any = upsert_ || std::any_of(read_backs_.begin(), read_backs_.end(), [](const auto& st) { return st.has_value(); });
  if (!any) return;
  auto guard = db_.lock();
  if (guard.ok()) {
    upsert_.reset();
    for (auto& st : read_backs_) st.reset();
    return;
  }
  abandon(upsert_);
  for (auto& st : read_backs_) abandon(st);
}

// A record that fails to insert is logged and skipped, and the others are still committed, so an
// ok status does not mean that every record was stored.
Status ScanBatchWriter::write(const std::vector<ScannedFile>& batch) {
  auto t0 = std::chrono::steady_clock::now();
  TOLVY_ASSIGN(auto guard, db_.lock());
  db::Connection& conn = guard.conn();
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  if (!upsert_) {
    TOLVY_ASSIGN(auto st, conn.prepare(batch_upsert_sql()));
    upsert_.emplace(std::move(st));
  }
  db::Statement& st = *upsert_;
  for (const auto& f : batch) {
    (void)st.reset();
    // Needs the reset just before it, since SQLite refuses new bindings on a statement that has
    // been run and not reset.
    bind_record(st, f);
    auto done = st.run();
    if (done.ok()) continue;
    // The product's own log line; keep it in Russian, word for word.
    log_line("flush_batch: ошибка вставки " + f.path + ": " + done.error());
    // Some failures (a full disk, an I/O error, no memory) make SQLite roll
    // the whole transaction back. Going on would commit the remaining
    // records one by one and report the batch as written.
    if (conn.autocommit()) {
      (void)st.reset();
      return err(done.error());
    }
  }
  (void)st.reset();
  util::lap(times_ ? &times_->upsert : nullptr, t0);
  Status committed = tx.commit();
  util::lap(times_ ? &times_->commit : nullptr, t0);
  return committed;
}

std::vector<FileDto> ScanBatchWriter::read_back(db::Connection& conn, const std::vector<std::string>& paths) {
  std::vector<FileDto> out;
  if (paths.empty()) return out;
  std::optional<db::Statement> one_off;
  // Slot n-1 keeps the statement for n paths, so a single path uses slot 0. A longer list uses
  // one_off, which is finalised on return while the caller still holds the lock.
  std::optional<db::Statement>& kept = paths.size() <= read_backs_.size() ? read_backs_[paths.size() - 1] : one_off;
  if (!kept) {
    auto st = conn.prepare(read_back_sql(paths.size()));
    // A failure here gives an empty list, not an error: the rows are already committed and only
    // the event lacks them.
    if (!st.ok()) return out;
    kept.emplace(std::move(st).value());
  }
  db::Statement& st = *kept;
  (void)st.reset();
  for (std::size_t i = 0; i < paths.size(); ++i) st.bind(static_cast<int>(i + 1), paths[i]);
  out.reserve(paths.size());
  const Status walked = db::for_each_row(st, [&](db::Statement& row) -> Status {
    // A row that cannot be mapped is left out of the event.
    if (auto dto = catalogue::map_file_row(row); dto.ok()) out.push_back(std::move(dto).value());
    return {};
  });
  (void)st.reset();
  // After a failed walk the rows gathered so far are dropped, so the event carries no partial
  // list.
  if (!walked.ok()) out.clear();
  return out;
}

// An empty batch writes nothing but still sends the counters. The batch is empty on every return,
// so the caller can refill the same vector.
Status ScanBatchWriter::flush(std::vector<ScannedFile>& batch, std::uint64_t scanned, std::uint64_t total) {
  if (!batch.empty()) {
    auto written = write(batch);
    if (!written.ok()) {
      batch.clear();
      return written;
    }
  }
  std::vector<std::string> paths;
  paths.reserve(batch.size());
  // The paths are copied before the batch is cleared. A record that failed to insert is included
  // too, and shows up in the event only if a row with its path already exists.
  for (const auto& f : batch) paths.push_back(f.path);
  batch.clear();

  auto t0 = std::chrono::steady_clock::now();
  ScanProgress progress{scanned, total, {}};
  {
    // The inner block releases the lock before the event is sent. If the lock fails, an error is
    // returned and no event goes out, although the batch is already stored.
    TOLVY_ASSIGN(auto guard, db_.lock());
    progress.files = read_back(guard.conn(), paths);
  }
  util::lap(times_ ? &times_->read_back : nullptr, t0);
  try {
    platform_.emit(kScanProgressEvent, util::to_json(progress));
  } catch (...) {
    // A failure to send is ignored; the rows are written.
  }
  util::lap(times_ ? &times_->event : nullptr, t0);
  return {};
}

Status flush_batch(Platform& platform, AppDb& db, std::vector<ScannedFile>& batch, std::uint64_t scanned,
                   std::uint64_t total) {
  // This writer lives for one call, so its statements are prepared anew each time; a caller with
  // many batches gains by keeping a writer.
  ScanBatchWriter writer(platform, db);
  return writer.flush(batch, scanned, total);
}

}  // namespace tolvy::scan
