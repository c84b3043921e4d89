#include "scan/worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "folders/exclusions.h"
#include "paths/range.h"
#include "scan/analyse.h"
#include "scan/batch_writer.h"
#include "scan/classify_pass.h"
#include "tempos/passes.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/ordered_pool.h"

namespace tolvy::scan {
namespace {

constexpr const char* kMissingSql =
    "SELECT path FROM files WHERE folder_id = ?1 AND path >= ?2 AND path < ?3 AND is_missing = 1";
constexpr const char* kIndexSql =
    "SELECT path, file_size, file_mtime_ns FROM files WHERE folder_id = ?1 AND path >= ?2 AND path < ?3 AND "
    "file_mtime_ns IS NOT NULL";

struct Stored {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
};

struct Preparation {
  std::vector<std::string> excluded;
  PathSet missing;
  std::unordered_map<std::string, Stored> index;
};

Result<Preparation> prepare(AppDb& db, const ScanArea& area) {
  TOLVY_ASSIGN(auto guard, db.lock());
  db::Connection& conn = guard.conn();
  Preparation p;
  TOLVY_ASSIGN(p.excluded, folders::load_excluded_folders(conn));
  TOLVY_ASSIGN(const auto range, paths::scan_area_range(area.area));
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kMissingSql));
    st.bind(1, area.folder_id).bind(2, range.lo).bind(3, range.hi);
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      TOLVY_ASSIGN(std::string path, row.get_text(0));
      p.missing.insert(std::move(path));
      return {};
    }));
  }
  {
    TOLVY_ASSIGN(auto st, conn.prepare(kIndexSql));
    st.bind(1, area.folder_id).bind(2, range.lo).bind(3, range.hi);
    TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
      TOLVY_ASSIGN(std::string path, row.get_text(0));
      TOLVY_ASSIGN(const std::int64_t size, row.get_i64(1));
      TOLVY_ASSIGN(const std::int64_t mtime, row.get_i64(2));
      p.index.insert_or_assign(std::move(path), Stored{size, mtime});
      return {};
    }));
  }
  return p;
}

bool unchanged(const FoundFile& f, const std::unordered_map<std::string, Stored>& index) {
  if (!f.mtime_ns) return false;
  const auto it = index.find(f.path_text);
  return it != index.end() && it->second.size == static_cast<std::int64_t>(f.size) &&
         it->second.mtime_ns == *f.mtime_ns;
}

}  // namespace

PathSet collect_path_set(const std::vector<FoundFile>& files) {
  PathSet out;
  out.reserve(files.size());
  for (const auto& f : files) out.insert(f.path_text);
  return out;
}

Result<ScanSummary> do_scan_inner(const ScanArea& area, App& app, AppDb& db, const std::atomic<bool>& cancel,
                                  const ScanHooks* hooks) {
  ScanTimes* times = hooks ? hooks->times : nullptr;
  auto t0 = std::chrono::steady_clock::now();
  // An empty area is refused by the range inside the preparation, after the
  // lock and the excluded list, so a poisoned lock is reported first.
  TOLVY_ASSIGN(Preparation prep, prepare(db, area));

  WalkResult walk = walk_area(area.area, prep.excluded);
  if (walk.errors != 0) {
    // The product's own log line; keep it in Russian, word for word.
    log_line("do_scan_inner: не удалось прочитать " + std::to_string(walk.errors) + " путей в «" + area.area + "»");
  }

  if (std::any_of(walk.files.begin(), walk.files.end(), [](const FoundFile& f) { return f.path != f.path_text; })) {
    // Rows an older build stored under a lossy name take the exact one, so
    // an unchanged file stays unchanged and keeps what the user gave it.
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(const auto adopted, adopt_lossy_rows(guard.conn(), area.folder_id, walk.files));
    for (const AdoptedRow& a : adopted) {
      if (a.was_missing) prep.missing.insert(a.path);
      if (a.size && a.mtime_ns) prep.index.insert_or_assign(a.path, Stored{*a.size, *a.mtime_ns});
    }
  }

  util::lap(times ? &times->walk : nullptr, t0);
  const std::uint64_t total = walk.files.size();
  const std::int64_t date_added = util::now_unix_seconds();
  std::vector<ScannedFile> batch;
  batch.reserve(kScanBatchSize);
  bool cancelled = false;
  {
    // Analysis may run ahead on the pool; this thread alone takes the records
    // in walk order, checks cancel before each file and writes the batches,
    // so what is written and sent does not depend on the thread count. The
    // pool may finish two batches ahead, so the threads keep analysing while
    // this one writes, reads back and sends a batch; records hold no audio.
    auto analyse_at = [&](std::size_t i, analysis::AnalysisScratch& scratch) -> std::optional<ScannedFile> {
      const FoundFile& f = walk.files[i];
      if (unchanged(f, prep.index)) return std::nullopt;
      return analyse_file(f, area.root, area.folder_id, date_added, scratch);
    };
    const std::size_t wanted = hooks && hooks->analysis_threads != 0 ? hooks->analysis_threads : util::analysis_threads();
    const std::size_t threads = std::min<std::size_t>(wanted, total);
    analysis::AnalysisScratch own;
    std::vector<analysis::AnalysisScratch> scratches(threads > 1 ? threads : 0);
    std::optional<util::OrderedPool<std::optional<ScannedFile>>> pool;
    if (threads > 1) {
      pool.emplace(
          total, threads, [&](std::size_t worker, std::size_t i) { return analyse_at(i, scratches[worker]); },
          util::pool_window(threads) + 2 * kScanBatchSize);
    }
    ScanBatchWriter writer(app.platform, db, times ? &times->writer : nullptr);
    for (std::uint64_t i = 0; i < total; ++i) {
      if (cancel.load()) {
        cancelled = true;
        break;
      }
      auto taken = std::chrono::steady_clock::now();
      auto record = pool ? pool->take() : analyse_at(i, own);
      util::lap(times ? &times->waiting : nullptr, taken);
      if (record) batch.push_back(std::move(*record));
      if ((i + 1) % kScanBatchSize == 0 || i + 1 == total) {
        TOLVY_TRY(writer.flush(batch, i + 1, total));
        if (hooks && hooks->after_batch) hooks->after_batch(i + 1);
      }
    }
  }

  util::lap(times ? &times->loop : nullptr, t0);
  ScanSummary summary;
  summary.excluded_folders_skipped = walk.pruned;
  if (!cancelled && walk.errors == 0) {
    const PathSet seen = collect_path_set(walk.files);
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_ASSIGN(const auto counts,
                 reconcile_missing(guard.conn(), area.folder_id, area.area, seen, prep.missing, prep.excluded));
    summary.marked_missing = counts.marked;
    summary.restored = counts.restored;
  }
  util::lap(times ? &times->reconcile : nullptr, t0);
  if (!cancelled) {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_TRY(classify_area(guard.conn(), area.folder_id, area.root, area.area));
  }
  util::lap(times ? &times->classify : nullptr, t0);
  {
    TOLVY_ASSIGN(auto guard, db.lock());
    TOLVY_TRY(tempos::run_scan_tempo_passes(guard.conn()));
  }
  util::lap(times ? &times->passes : nullptr, t0);
  if (!cancelled && walk.errors != 0) summary.unreadable_areas = 1;
  return summary;
}

}  // namespace tolvy::scan
