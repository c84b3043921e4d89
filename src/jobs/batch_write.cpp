#include "jobs/batch_write.h"

#include <cstdio>
#include <string>

#include "util/log.h"

namespace tolvy::jobs {

namespace {

constexpr const char* kWriteAudio =
    "UPDATE files SET bpm = ?2, bpm_source = 'audio' WHERE id = ?1 AND bpm IS NULL";
constexpr const char* kWriteAcid =
    "UPDATE files SET bpm = ?2, bpm_source = 'acid' WHERE id = ?1 AND (bpm_source IS NULL OR bpm_source = 'audio')";

// One statement per entry inside one transaction; the first failure rolls
// the whole batch back.
Result<std::uint64_t> write_batch(db::Connection& conn, std::span<const BpmEntry> entries, const char* sql) {
  if (entries.empty()) return std::uint64_t{0};
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  std::uint64_t changed = 0;
  for (const BpmEntry& e : entries) {
    TOLVY_TRY(st.reset());
    st.bind(1, e.id).bind(2, e.bpm);
    TOLVY_ASSIGN(const int n, st.run());
    changed += static_cast<std::uint64_t>(n);
  }
  TOLVY_TRY(tx.commit());
  return changed;
}

}  // namespace

Result<std::uint64_t> write_audio_bpm_batch(db::Connection& conn, std::span<const BpmEntry> entries) {
  return write_batch(conn, entries, kWriteAudio);
}

Result<std::uint64_t> write_acid_bpm_batch(db::Connection& conn, std::span<const BpmEntry> entries) {
  return write_batch(conn, entries, kWriteAcid);
}

std::uint64_t run_batch_write(AppDb& db, BpmBatch& batch, std::string_view label, BatchWriter write) {
  if (batch.empty()) return 0;
  const std::string job(label);
  std::uint64_t changed = 0;
  {
    auto guard = db.lock();
    if (!guard.ok()) {
      // The product's own log line; keep it in Russian, word for word.
      log_line(job + ": соединение занято: " + guard.error());
    } else {
      auto written = write(guard->conn(), batch);
      if (written.ok()) changed = written.value();
      // The product's own log line; keep it in Russian, word for word.
      else log_line(job + ": ошибка записи пакета: " + written.error());
    }
  }
  // Entries are dropped whether or not they were written: a batch that
  // failed is not tried again.
  batch.clear();
  return changed;
}

}  // namespace tolvy::jobs
