#include "jobs/tempo_area.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "analysis/file_analysis.h"
#include "analysis/loop.h"
#include "analysis/scratch.h"
#include "analysis/wav.h"
#include "app/emit.h"
#include "jobs/batch_write.h"
#include "jobs/job_io.h"
#include "paths/range.h"
#include "records/json.h"
#include "tempos/audio_candidates.h"
#include "tempos/passes.h"
#include "util/json.h"
#include "util/log.h"
#include "util/ordered_pool.h"

namespace tolvy::jobs {

namespace {

// Only when the job runs without a registered library (never in the
// application, which registers it before any command).
constexpr const char* kLibraryNotOpen = "The library database is not open";

constexpr const char* kUnexpectedStop = "The tempo estimation stopped unexpectedly";

// The done payload when even writing the summary fails.
const std::string kZeroSummaryJson = R"({"processed":0,"total":0,"updated":0,"cancelled":false})";

constexpr const char* kResetAudioTempos =
    "UPDATE files SET bpm = NULL, bpm_source = NULL WHERE path >= ?1 AND path < ?2 AND bpm_source = 'audio'";

Result<std::vector<Candidate>> read_candidates(db::Connection& conn, const paths::PathRange& range) {
  TOLVY_ASSIGN(auto st, conn.prepare(tempos::tempo_candidate_sql()));
  st.bind(1, range.lo).bind(2, range.hi);
  return jobs::read_candidates(st);
}

// The reset of the area's audio tempos and the two path passes run in one
// transaction, so a failing pass leaves the area's tempos as they were.
Status reset_area(db::Connection& conn, const paths::PathRange& range) {
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kResetAudioTempos));
    st.bind(1, range.lo).bind(2, range.hi);
    TOLVY_TRY(st.run());
  }
  TOLVY_TRY(tempos::recheck_path_bpms(conn));
  TOLVY_TRY(tempos::clear_drum_oneshot_bpms(conn));
  return tx.commit();
}

Result<std::vector<Candidate>> prepare_area(db::Connection& conn, const std::string& root) {
  const paths::PathRange range = paths::subtree_range(root);
  TOLVY_TRY(reset_area(conn, range));
  return read_candidates(conn, range);
}

// The file's tempo when it decodes, looks like a loop and shows one; none
// otherwise. The file is read block by block, so its length does not matter;
// running out of memory all the same counts as unreadable.
std::optional<double> estimate_file_tempo(const std::string& path, analysis::AnalysisScratch& scratch) {
  std::optional<double> tempo;
  try {
    auto stream = analysis::WavStream::open(path);
    if (stream.ok() && stream->header().sample_rate != 0) {
      auto facts = analysis::measure_wav(*stream, true, scratch);
      if (facts.ok()) {
        const double duration = facts->duration(stream->header());
        if (facts->loop.looks_like_loop(duration, stream->acid())) tempo = analysis::wav_tempo(*stream, *facts, scratch);
      }
    }
  } catch (const std::bad_alloc&) {
    tempo.reset();
  }
  scratch.trim();
  return tempo;
}

// The error payload for the exception being handled: its text as a JSON
// string; empty when not even that fits in memory.
std::string unexpected_stop_payload() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return util::json_string(std::string(kUnexpectedStop) + ": out of memory");
    } catch (const std::exception& e) {
      return util::json_string(std::string(kUnexpectedStop) + ": " + e.what());
    } catch (...) {
      return util::json_string(kUnexpectedStop);
    }
  } catch (...) {
    return {};
  }
}

void octave_pass(AppDb& db) {
  auto guard = db.lock();
  if (!guard.ok()) {
    // The product's own log line; keep it in Russian, word for word.
    log_line(std::string(kTempoAreaLabel) + ": соединение занято для снятия октавы: " + guard.error());
    return;
  }
  // The product's own log line; keep it in Russian, word for word.
  if (auto s = correct_bpm_octaves_in_transaction(guard->conn()); !s.ok())
    log_line(std::string(kTempoAreaLabel) + ": снятие октавы: " + s.error());
}

}  // namespace

Status correct_bpm_octaves_in_transaction(db::Connection& conn) {
  TOLVY_ASSIGN(auto tx, db::Transaction::begin(conn));
  TOLVY_TRY(tempos::correct_bpm_octaves(conn));
  return tx.commit();
}

TempoJobSummary estimate_tempo_area_worker(const std::string& root, App& app, const std::atomic<bool>& cancel,
                                           TempoJobSummary& s, const TempoAreaHooks* hooks) {
  s = {};
  auto db = app.state.get<AppDb>();
  std::vector<Candidate> candidates;
  {
    auto guard = db ? db->lock() : Result<AppDb::Guard>(err(kLibraryNotOpen));
    if (!guard.ok()) {
      emit_quietly(app, kTempoErrorEvent, util::json_string(guard.error()));
      return s;
    }
    auto prepared = prepare_area(guard->conn(), root);
    if (!prepared.ok()) {
      // Sent while the lock is still held; every other event goes out without it.
      emit_quietly(app, kTempoErrorEvent, util::json_string(prepared.error()));
      return s;
    }
    candidates = std::move(prepared).value();
  }

  s.total = candidates.size();
  BpmBatch batch;
  batch.reserve(kTempoBatchSize);
  {
    // Files are decoded and estimated on a pool; this thread alone takes the
    // tempos in candidate order, checks cancel and writes, as with one thread.
    const std::size_t wanted =
        hooks && hooks->analysis_threads != 0 ? hooks->analysis_threads : util::analysis_threads();
    const std::size_t threads = std::min<std::size_t>(wanted, candidates.size());
    analysis::AnalysisScratch own;
    std::vector<analysis::AnalysisScratch> scratches(threads > 1 ? threads : 0);
    std::optional<util::OrderedPool<std::optional<double>>> pool;
    if (threads > 1) {
      pool.emplace(candidates.size(), threads, [&](std::size_t worker, std::size_t i) {
        return estimate_file_tempo(candidates[i].path, scratches[worker]);
      });
    }
    for (const Candidate& c : candidates) {
      if (cancel.load()) {
        s.cancelled = true;
        break;
      }
      const auto tempo = pool ? pool->take() : estimate_file_tempo(c.path, own);
      if (tempo) batch.push_back({c.id, *tempo});
      ++s.processed;
      if (s.processed % kTempoBatchSize == 0) {
        s.updated += run_batch_write(*db, batch, kTempoAreaLabel, write_audio_bpm_batch);
        send_progress(app, kTempoProgressEvent, s);
      }
      if (hooks && hooks->after_candidate) hooks->after_candidate(s.processed);
    }
  }
  s.updated += run_batch_write(*db, batch, kTempoAreaLabel, write_audio_bpm_batch);
  octave_pass(*db);
  return s;
}

void tempo_thread_main(const std::string& root, App& app, RunningGuard slot, const std::atomic<bool>& cancel,
                       const TempoAreaHooks* hooks) noexcept {
  TempoJobSummary summary;
  try {
    estimate_tempo_area_worker(root, app, cancel, summary, hooks);
  } catch (...) {
    const std::string payload = unexpected_stop_payload();
    if (!payload.empty()) emit_quietly(app, kTempoErrorEvent, payload);
  }
  std::string payload;
  try {
    payload = util::to_json(summary);
  } catch (...) {
  }
  slot.release();
  emit_quietly(app, kTempoDoneEvent, payload.empty() ? kZeroSummaryJson : payload);
}

}  // namespace tolvy::jobs
