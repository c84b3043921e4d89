#include "jobs/acid_backfill.h"

#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/emit.h"
#include "app/job_slot.h"
#include "db/migrate.h"
#include "jobs/batch_write.h"
#include "jobs/job_io.h"
#include "records/json.h"
#include "tempos/before_audio.h"
#include "util/json.h"
#include "util/log.h"

namespace tolvy::jobs {

namespace {

constexpr const char* kCandidates =
    "SELECT id, path FROM files WHERE is_missing = 0 AND (bpm_source IS NULL OR bpm_source = 'audio') "
    "ORDER BY id";

void log_line(const char* what, const std::string& text) {
  tolvy::log_line(std::string(kAcidBackfillLabel) + ": " + what + ": " + text);
}

Result<std::vector<Candidate>> read_candidates(db::Connection& conn) {
  TOLVY_ASSIGN(auto st, conn.prepare(kCandidates));
  return jobs::read_candidates(st);
}

// Claims the library under the lock; the candidates, or none when the
// back-fill must not run.
std::optional<std::vector<Candidate>> claim(AppDb& db) {
  auto guard = db.lock();
  if (!guard.ok()) return std::nullopt;
  db::Connection& conn = guard->conn();
  const auto version = db::read_user_version(conn);
  if (!version.ok()) {
    // The product's own log line; keep it in Russian, word for word.
    log_line("захват номера версии", version.error());
    return std::nullopt;
  }
  if (version.value() > 12) return std::nullopt;
  // Claimed before any tempo is read: whatever happens from here on, this
  // library's back-fill does not run again.
  if (auto s = db::write_user_version(conn, kAcidClaimedVersion); !s.ok()) {
    // The product's own log line; keep it in Russian, word for word.
    log_line("захват номера версии", s.error());
    return std::nullopt;
  }
  auto candidates = read_candidates(conn);
  if (!candidates.ok()) {
    // The product's own log line; keep it in Russian, word for word.
    log_line("выборка кандидатов", candidates.error());
    return std::nullopt;
  }
  return std::move(candidates).value();
}

}  // namespace

std::optional<TempoJobSummary> acid_bpm_backfill(AppDb& db, const std::atomic<bool>& cancel, App& app,
                                                 AcidBackfillRun& run) {
  auto candidates = claim(db);
  if (!candidates || candidates->empty()) return std::nullopt;

  TempoJobSummary& s = run.summary;
  s = {};
  s.total = candidates->size();
  run.started = true;
  send_progress(app, kAcidBackfillProgressEvent, s);

  BpmBatch batch;
  batch.reserve(kAcidBatchSize);
  for (const Candidate& c : *candidates) {
    if (cancel.load()) {
      s.cancelled = true;
      break;
    }
    if (const auto tempo = tempos::usable_acid_tempo(analysis::read_acid_chunk_from_file(c.path)))
      batch.push_back({c.id, *tempo});
    ++s.processed;
    if (s.processed % kAcidBatchSize == 0) {
      s.updated += run_batch_write(db, batch, kAcidBackfillLabel, write_acid_bpm_batch);
      send_progress(app, kAcidBackfillProgressEvent, s);
    }
  }
  s.updated += run_batch_write(db, batch, kAcidBackfillLabel, write_acid_bpm_batch);
  send_progress(app, kAcidBackfillProgressEvent, s);
  return s;
}

void acid_backfill_thread_main(App& app) noexcept {
  try {
    const auto state = app.state.get<ScanState>();
    if (!state || !take_job_slot(*state, app.arrive()).ok()) return;
    RunningGuard slot(state->running);
    AcidBackfillRun run;
    std::optional<TempoJobSummary> result;
    try {
      if (const auto db = app.state.get<AppDb>()) result = acid_bpm_backfill(*db, *state->cancel, app, run);
    } catch (...) {
      // The product's own log line; keep it in Russian, word for word.
      tolvy::log_line(std::string(kAcidBackfillLabel) + ": непредвиденная остановка");
      if (run.started) result = run.summary;
    }
    std::string payload;
    if (result) payload = util::to_json(*result);
    slot.release();
    if (!payload.empty()) emit_quietly(app, kAcidBackfillDoneEvent, payload);
  } catch (...) {
    // Nothing is left to report to: the slot's guard has released it.
  }
}

void spawn_acid_bpm_backfill(App& app) {
  // A process that cannot start this thread cannot start a scan either: stop
  // at once, with the runtime's own text.
  try {
    std::thread([&app] { acid_backfill_thread_main(app); }).detach();
  } catch (const std::exception& e) {
    log_fatal_line(e.what());
    std::abort();
  }
}

}  // namespace tolvy::jobs
