// The scan on a generated realistic mix (about one file in ten a drum loop
// without a tempo in its name, one in ten a loop named with its tempo, the
// rest one-shots: kicks, snares, hats, tones and noise; mono and stereo, 16
// and 24 bit, 44.1 and 48 kHz) in a temporary folder, scanned through the
// real worker into a library file that is empty or already holds 100,000
// rows with tempos. For one analysis thread and for one per core it prints files per
// second, cores busy (process CPU / wall), the system time's share of the CPU,
// and wall / (analysis CPU / cores), where the analysis CPU is measured in
// the same run by analysing every file once on one thread. The scan thread
// itself only walks, writes, reads back and sends events while the pool
// analyses, so its CPU per file (user and system) is the serial part that
// bounds the speed-up. The two parts are also timed alone: the analysis on
// every thread at once with nothing written, and the writer on records
// analysed beforehand.
// The after-scan tail (classification and the three tempo passes) is timed
// apart on libraries of 100,000 and 1,000,000 rows with realistic markup
// (16 % of rows with a tempo from names, ACID chunks, the audio or the user;
// drum categories, favourites, tags): a scan of an empty folder and a first
// scan and an unchanged rescan of 400 files, with the passes over the whole
// library against the statements they step, each stepped alone (their floor).
// Every scan prints its page faults (minor) and the system time's share.
// Usage: scan_bench [files (0: the tail alone)] [rows already in the library] [analysis threads]
//                   [largest tail library]
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/scratch.h"
#include "db/migrate.h"
#include "scan/analyse.h"
#include "scan/batch_writer.h"
#include "scan/classify_pass.h"
#include "scan/walk.h"
#include "scan/worker.h"
#include "startup/library.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/sample_mix.h"
#include "support/temp.h"
#include "tempos/ladder_policy.h"
#include "tempos/passes.h"
#include "util/ordered_pool.h"

namespace {

using namespace tolvy;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultFiles = 2000;
constexpr std::size_t kDefaultRows = 100000;

void check(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

struct Cpu {
  double user = 0;
  double sys = 0;
  double total() const { return user + sys; }
};

Cpu process_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {s(u.ru_utime), s(u.ru_stime)};
}

double thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

db::Connection open_library(const fs::path& file) {
  auto conn = db::Connection::open(file.string());
  check(conn.ok() ? Status{} : Status(err(conn.error())), "open");
  check(startup::apply_connection_pragmas(*conn), "pragmas");
  check(startup::apply_performance_pragmas(*conn), "performance pragmas");
  check(db::migrate(*conn, tempos::kLadderPolicy), "migrate");
  return std::move(conn).value();
}

// A library file holding `rows` files of another source folder with the
// markup of a musician's library: about 16 % of rows with a tempo (half from
// names, the rest from ACID chunks, the audio and by hand), drum categories
// on one-shots, favourites, comments and tags. One statement per table, then
// the tempo passes once.
void fill_marked(const fs::path& file, std::size_t rows) {
  auto conn = open_library(file);
  const std::int64_t other = test::insert_folder(conn, "/home/user/Library");
  test::exec_sql(conn, "BEGIN");
  for (int t = 1; t <= 24; ++t)
    test::exec_sql(conn, "INSERT INTO tags (name, created_at) VALUES ('tag" + std::to_string(t) + "', 1700000000)");
  test::exec_sql(
      conn,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
          "), k(i, kind, pack) AS (SELECT i, i % 12, (i / 40) FROM n) "
          "INSERT INTO files (folder_id, path, name, duration, file_size, channels, bit_depth, sample_rate, category, "
          "is_favorite, comment, date_added, peaks_mini, peak_abs, rms_total, bpm, bpm_source, file_mtime_ns, "
          "classified_by) SELECT " +
          std::to_string(other) +
          ", '/home/user/Library/Vendor ' || (pack % 97) || '/Pack ' || pack || '/' || "
          "(CASE WHEN kind < 6 THEN 'One Shots' ELSE 'Loops' END) || '/' || "
          "(CASE kind WHEN 0 THEN 'Kick' WHEN 1 THEN 'Snare' WHEN 2 THEN 'Hat' WHEN 3 THEN 'Clap' WHEN 4 THEN 'Tom' "
          " WHEN 5 THEN 'Perc' ELSE 'Loop' END) || ' ' || i || (CASE WHEN kind >= 10 THEN ' ' || (80 + i % 90) || "
          "'bpm' ELSE '' END) || '.wav', 'Sample ' || i || '.wav', "
          "CASE WHEN kind < 6 THEN 0.2 + (i % 18) / 10.0 ELSE 2.0 + (i % 60) / 10.0 END, 40000 + i, 1 + i % 2, 24, "
          "44100, CASE kind WHEN 0 THEN 'bd' WHEN 1 THEN 'sd' WHEN 2 THEN 'ch' WHEN 3 THEN 'cl' WHEN 4 THEN 'tm' "
          " WHEN 5 THEN 'pr' WHEN 6 THEN 'loop' ELSE 'none' END, CASE WHEN i % 20 = 0 THEN 1 ELSE 0 END, "
          "CASE WHEN i % 15 = 0 THEN 'nice one' ELSE '' END, 1700000000 + i / 500, randomblob(800), 0.5, 0.1, "
          // kinds 10 and 11 carry their tempo in the name (16.7 % of rows with
          // kind 9 at one in three): sources path, then acid, audio, manual.
          "CASE WHEN kind >= 10 THEN 80 + i % 90 WHEN kind = 9 AND i % 3 = 0 THEN 60 + i % 150 END, "
          "CASE WHEN kind >= 10 THEN 'path' WHEN kind = 9 AND i % 3 = 0 THEN "
          " (CASE i % 4 WHEN 0 THEN 'acid' WHEN 1 THEN 'audio' WHEN 2 THEN 'audio' ELSE 'manual' END) END, "
          "i, 2 FROM k");
  test::exec_sql(conn,
                 "INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 + id % 24 FROM files WHERE id % 2 = 0");
  test::exec_sql(conn, "COMMIT");
  // As the scans of earlier sessions leave a library: their tempo passes
  // already ran over these rows (the octave pass moves a few thousand audio
  // tempos of this markup the first time, never again).
  // A connection's first run is a whole one.
  check(tempos::run_scan_tempo_passes(conn), "passes");
}

// CPU of the calling thread, user and system apart.
Cpu own_thread_cpu() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {s(u.ru_utime), s(u.ru_stime)};
}

struct Run {
  double wall = 0;
  Cpu cpu;
  Cpu scan_thread;
  long faults = 0;  // minor page faults of the process
  scan::ScanTimes times;
};

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

Run scan_once(const fs::path& library, const fs::path& root, std::size_t threads) {
  auto conn = open_library(library);
  const std::int64_t folder = test::insert_folder(conn, root.string());
  auto db = std::make_shared<AppDb>(std::move(conn));
  test::FakePlatform platform;
  App app(platform);
  std::atomic<bool> cancel{false};
  scan::ScanHooks hooks;
  hooks.analysis_threads = threads;
  Run r;
  hooks.times = &r.times;
  const Cpu c0 = process_cpu();
  const Cpu s0 = own_thread_cpu();
  const long f0 = minor_faults();
  const auto t0 = Clock::now();
  auto result = scan::do_scan_inner(scan::ScanArea{folder, root.string(), root.string()}, app, *db, cancel, &hooks);
  r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  r.faults = minor_faults() - f0;
  const Cpu c1 = process_cpu();
  const Cpu s1 = own_thread_cpu();
  r.cpu = {c1.user - c0.user, c1.sys - c0.sys};
  r.scan_thread = {s1.user - s0.user, s1.sys - s0.sys};
  check(result.ok() ? Status{} : Status(err(result.error())), "scan");
  return r;
}

// CPU of analysing every file once, on this thread alone.
double analysis_cpu(const fs::path& root) {
  const scan::WalkResult walk = scan::walk_area(root.string(), {});
  analysis::AnalysisScratch scratch;
  const double t0 = thread_cpu();
  std::size_t analysed = 0;
  for (const auto& f : walk.files) {
    if (scan::analyse_file(f, root.string(), 1, 0, scratch)) ++analysed;
  }
  (void)analysed;
  return thread_cpu() - t0;
}

// Analysing every file once on `threads` threads at once, each taking the
// next file, nothing written: the CPU summed over the threads and the wall.
// Against analysis_cpu() this shows how much the analysis itself slows when
// every core runs it, apart from the scan's ordering and writing.
struct ParallelAnalysis {
  double cpu = 0;
  double wall = 0;
};

ParallelAnalysis parallel_analysis(const fs::path& root, std::size_t threads) {
  const scan::WalkResult walk = scan::walk_area(root.string(), {});
  std::atomic<std::size_t> next{0};
  std::vector<double> cpu(threads, 0.0);
  std::vector<std::thread> pool;
  const auto t0 = Clock::now();
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      analysis::AnalysisScratch scratch;
      const double c0 = thread_cpu();
      for (std::size_t i = next++; i < walk.files.size(); i = next++) {
        (void)scan::analyse_file(walk.files[i], root.string(), 1, 0, scratch);
      }
      cpu[t] = thread_cpu() - c0;
    });
  }
  for (auto& th : pool) th.join();
  ParallelAnalysis r;
  r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  for (const double c : cpu) r.cpu += c;
  return r;
}

// Every file's record, as the scan would write it (folder id still to set).
std::vector<scan::ScannedFile> analysed_records(const fs::path& root) {
  const scan::WalkResult walk = scan::walk_area(root.string(), {});
  analysis::AnalysisScratch scratch;
  std::vector<scan::ScannedFile> records;
  for (const auto& f : walk.files) {
    if (auto r = scan::analyse_file(f, root.string(), 0, 1700000000, scratch)) records.push_back(std::move(*r));
  }
  return records;
}

// The scan's serial part alone: the records written through the scan's batch
// writer 50 at a time (upsert, commit, read-back, event) into a new library.
// The wall includes the commits' waits for the disk, which the CPU figures
// leave out.
struct WriterRun {
  double wall = 0;
  double cpu = 0;  // this thread's; the rest of the wall is waiting, mostly for the disk
  scan::WriterTimes times;
};

// The writer's wall by part, in ms.
void print_writer_times(const scan::WriterTimes& t) {
  std::printf("upsert %.0f, commit %.0f, read-back %.0f, event %.0f", t.upsert * 1e3, t.commit * 1e3,
              t.read_back * 1e3, t.event * 1e3);
}

WriterRun writer_alone(const fs::path& library, const fs::path& root, std::vector<scan::ScannedFile> records) {
  auto conn = open_library(library);
  const std::int64_t folder = test::insert_folder(conn, root.string());
  for (auto& r : records) r.folder_id = folder;
  auto db = std::make_shared<AppDb>(std::move(conn));
  test::FakePlatform platform;
  WriterRun run;
  scan::ScanBatchWriter writer(platform, *db, &run.times);
  std::vector<scan::ScannedFile> batch;
  const auto t0 = Clock::now();
  const double c0 = thread_cpu();
  for (std::size_t i = 0; i < records.size(); ++i) {
    batch.push_back(std::move(records[i]));
    if (batch.size() == scan::kScanBatchSize || i + 1 == records.size()) {
      check(writer.flush(batch, i + 1, records.size()), "write");
    }
  }
  run.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  run.cpu = thread_cpu() - c0;
  return run;
}

// Writes every dirty page to disk. The mix and the library copies are
// hundreds of megabytes written just before they are scanned; left to the
// kernel they are written back in the middle of a timed scan, and the
// commits' syncs wait for that too. A musician's library was written long
// before it is scanned.
void settle_disk() { ::sync(); }

// ---- the after-scan tail on large libraries

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One scan through the real worker: wall, faults, system share.
struct TailRun {
  double wall = 0;
  long faults = 0;
  double sys_share = 0;
};

TailRun timed_scan(AppDb& db, std::int64_t folder, const fs::path& root) {
  test::FakePlatform platform;
  App app(platform);
  std::atomic<bool> cancel{false};
  const Cpu c0 = process_cpu();
  const long f0 = minor_faults();
  const auto t0 = Clock::now();
  auto result = scan::do_scan_inner(scan::ScanArea{folder, root.string(), root.string()}, app, db, cancel, nullptr);
  TailRun r;
  r.wall = seconds_since(t0);
  r.faults = minor_faults() - f0;
  const Cpu c1 = process_cpu();
  const double cpu = c1.total() - c0.total();
  r.sys_share = cpu > 0 ? (c1.sys - c0.sys) / cpu : 0;
  check(result.ok() ? Status{} : Status(err(result.error())), "scan");
  return r;
}

// Steps a statement to its end, reading every column as it is stored (a
// number as a number: asking a number for its byte length would make SQLite
// write it out as text, work no pass does); the floor of a pass that reads it.
void step_all(db::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  check(st.ok() ? Status{} : Status(err(st.error())), "prepare");
  sqlite3_stmt* raw = st->raw();
  std::uint64_t sum = 0;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(raw); ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER: sum += static_cast<std::uint64_t>(sqlite3_column_int64(raw, c)); break;
        case SQLITE_FLOAT: sum += static_cast<std::uint64_t>(sqlite3_column_double(raw, c)); break;
        case SQLITE_TEXT:
          sum += reinterpret_cast<const unsigned char*>(sqlite3_column_text(raw, c))[0];
          sum += static_cast<std::uint64_t>(sqlite3_column_bytes(raw, c));
          break;
        case SQLITE_BLOB: sum += static_cast<std::uint64_t>(sqlite3_column_bytes(raw, c)); break;
        default: break;
      }
    }
  }
  if (sum == 1) std::printf(" ");
}

// The statements of the whole passes, each stepped alone with the app's
// settings: the re-check's two reads, the one-shot UPDATE (in a transaction
// rolled back), the octave gate and join.
double whole_pass_floor(db::Connection& conn) {
  const auto t0 = Clock::now();
  step_all(conn, "SELECT path FROM files WHERE bpm IS NOT NULL AND bpm_source = 'path'");
  step_all(conn, "SELECT id, path, bpm, bpm_source FROM files");
  check(conn.execute_batch("BEGIN"), "begin");
  check(tempos::clear_drum_oneshot_bpms(conn), "one-shot update");
  check(conn.execute_batch("ROLLBACK"), "rollback");
  step_all(conn, "SELECT 1 FROM files WHERE bpm IS NOT NULL AND bpm_source = 'audio' LIMIT 1");
  step_all(conn,
           "SELECT f.id, f.path, f.bpm, f.bpm_source, f.duration, folders.path FROM files f JOIN folders ON "
           "folders.id = f.folder_id WHERE f.bpm IS NOT NULL");
  return seconds_since(t0);
}

void tail_bench(const fs::path& dir, std::size_t rows) {
  const fs::path library = dir / ("tail " + std::to_string(rows) + ".db");
  const auto g0 = Clock::now();
  fill_marked(library, rows);
  settle_disk();
  const fs::path small = dir / "Small";
  const fs::path empty = dir / "Empty";
  if (!fs::exists(small)) {
    test::SampleMixOptions options;
    options.files = 400;
    (void)test::write_sample_mix(small, options);
    fs::create_directories(empty);
    settle_disk();
  }
  auto conn = open_library(library);
  const std::int64_t small_id = test::insert_folder(conn, small.string());
  const std::int64_t empty_id = test::insert_folder(conn, empty.string());
  auto db = std::make_shared<AppDb>(std::move(conn));
  std::printf("\n== after-scan tail, %zu rows (built in %.1f s)\n", rows, seconds_since(g0));
  std::printf("%-44s %9s %9s %7s\n", "scan", "wall ms", "faults", "sys %");
  auto line = [](const char* what, const TailRun& r) {
    std::printf("%-44s %9.1f %9ld %6.1f%%\n", what, r.wall * 1e3, r.faults, 100.0 * r.sys_share);
  };
  line("empty folder, first in the session (whole)", timed_scan(*db, empty_id, empty));
  line("400 new files", timed_scan(*db, small_id, small));
  const TailRun rescan = timed_scan(*db, small_id, small);
  line("400 unchanged files", rescan);
  const TailRun again = timed_scan(*db, empty_id, empty);
  line("empty folder again", again);
  const double target = rows >= 1000000 ? 0.5 : 0.1;
  std::printf("target <= %.1f s: unchanged rescan %.3f s (%s), empty folder %.3f s (%s)\n", target, rescan.wall,
              rescan.wall <= target ? "met" : "MISSED", again.wall, again.wall <= target ? "met" : "MISSED");

  // The tail alone, then the whole passes against their floor, in turn.
  double narrowed = 0, whole = 0, floor = 0, classify = 0;
  constexpr int kRuns = 3;
  for (int i = 0; i < kRuns; ++i) {
    auto g = db->lock();
    auto& c = g.value().conn();
    auto t0 = Clock::now();
    const auto classified = scan::classify_area(c, small_id, small.string(), small.string());
    check(classified.ok() ? Status{} : Status(err(classified.error())), "classify");
    classify += seconds_since(t0) / kRuns;
    t0 = Clock::now();
    check(tempos::run_scan_tempo_passes(c), "passes");
    narrowed += seconds_since(t0) / kRuns;
    // A change of the folders table makes the next run whole.
    test::exec_sql(c, "UPDATE folders SET path = path");
    t0 = Clock::now();
    check(tempos::run_scan_tempo_passes(c), "whole passes");
    whole += seconds_since(t0) / kRuns;
    floor += whole_pass_floor(c) / kRuns;
  }
  std::printf("classification of the 400-file area %.1f ms; tempo passes after a scan %.1f ms; whole passes %.1f ms"
              " = %.2fx their statements stepped alone (%.1f ms; target <= 1.2x)\n",
              classify * 1e3, narrowed * 1e3, whole * 1e3, whole / floor, floor * 1e3);
  fs::remove(library);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultFiles;
  const std::size_t rows = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kDefaultRows;
  const std::size_t cores = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : util::analysis_threads();
  const std::size_t largest_tail = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1000000;

  test::TempDir dir;
  if (files == 0) {
    // The tail alone.
    for (const std::size_t tail_rows : {std::size_t{100000}, std::size_t{1000000}}) {
      if (tail_rows <= largest_tail) tail_bench(dir.path(), tail_rows);
    }
    return 0;
  }
  const fs::path root = dir / "Samples";
  test::SampleMixOptions options;
  options.files = files;
  const test::SampleMix mix = test::write_sample_mix(root, options);
  settle_disk();
  std::printf("mix: %zu files, %.1f MB, %zu loops without a tempo in their names; %zu analysis threads\n",
              mix.files.size(), static_cast<double>(mix.bytes) / 1e6, mix.loops_without_tempo, cores);

  (void)analysis_cpu(root);  // warm the page cache and the code
  const double analysis = analysis_cpu(root);
  std::printf("analysis CPU, one thread: %.2f s (%.2f ms a file)\n", analysis, analysis * 1e3 / files);
  const ParallelAnalysis together = parallel_analysis(root, cores);
  std::printf("analysis alone on %zu threads at once: CPU %.2f s (%.2fx one thread), wall %.2f s, "
              "wall/(an.CPU/n) %.2fx\n",
              cores, together.cpu, together.cpu / analysis, together.wall,
              together.wall / (analysis / static_cast<double>(cores)));

  const fs::path filled = dir / "filled.db";
  fill_marked(filled, rows);
  settle_disk();

  const std::vector<scan::ScannedFile> records = analysed_records(root);
  fs::copy_file(filled, dir / "writer filled.db");
  settle_disk();
  const WriterRun written = writer_alone(dir / "writer.db", root, records);
  settle_disk();
  const WriterRun written_filled = writer_alone(dir / "writer filled.db", root, records);
  const double n = static_cast<double>(files);
  std::printf("writer alone (upsert, commit, read-back, event; every file analysed before):\n"
              "  empty library: wall %.2f s (%.3f ms a file), CPU %.3f ms a file\n"
              "  library with rows: wall %.2f s (%.3f ms a file), CPU %.3f ms a file\n",
              written.wall, written.wall * 1e3 / n, written.cpu * 1e3 / n, written_filled.wall,
              written_filled.wall * 1e3 / n, written_filled.cpu * 1e3 / n);
  std::printf("  by part, ms: empty: ");
  print_writer_times(written.times);
  std::printf("; with rows: ");
  print_writer_times(written_filled.times);
  std::printf("\n\n");

  std::printf("%-20s %7s %7s %8s %6s %6s %15s %8s %16s %9s\n", "first scan", "threads", "wall s", "files/s", "busy",
              "sys %", "wall/(an.CPU/n)", "speed-up", "scan thread ms/f", "faults");
  struct Breakdown {
    const char* label;
    std::size_t threads;
    scan::ScanTimes times;
  };
  std::vector<Breakdown> breakdowns;
  for (const bool with_rows : {false, true}) {
    double one_thread_wall = 0;
    for (const std::size_t threads : {std::size_t{1}, cores}) {
      if (threads == 1 && cores == 1 && one_thread_wall > 0) continue;
      const fs::path library = dir / ("run " + std::to_string(threads) + (with_rows ? " filled" : "") + ".db");
      if (with_rows) fs::copy_file(filled, library, fs::copy_options::overwrite_existing);
      settle_disk();
      const Run r = scan_once(library, root, threads);
      if (threads == 1) one_thread_wall = r.wall;
      const char* label = with_rows ? "library with rows" : "empty library";
      // With one thread the scan thread analyses too; its figure is then
      // the whole scan's.
      std::printf("%-20s %7zu %7.2f %8.0f %6.2f %5.1f%% %14.2fx %7.2fx %7.3f (%.3f sys) %9ld\n", label, threads, r.wall,
                  static_cast<double>(files) / r.wall, r.cpu.total() / r.wall, 100.0 * r.cpu.sys / r.cpu.total(),
                  r.wall / (analysis / static_cast<double>(threads)), one_thread_wall / r.wall,
                  r.scan_thread.total() * 1e3 / static_cast<double>(files), r.scan_thread.sys * 1e3 / static_cast<double>(files),
                  r.faults);
      breakdowns.push_back({label, threads, r.times});
      fs::remove(library);
    }
  }
  std::printf("\nwhere the wall went, ms: walk | loop (waiting for records; writer by part) | reconcile, classify, "
              "tempo passes\n");
  for (const auto& b : breakdowns) {
    const scan::ScanTimes& t = b.times;
    std::printf("%-20s %2zu: %4.0f | %5.0f (waiting %4.0f; writer %4.0f: ", b.label, b.threads, t.walk * 1e3,
                t.loop * 1e3, t.waiting * 1e3, t.writer.total() * 1e3);
    print_writer_times(t.writer);
    std::printf(") | %.0f, %.0f, %.0f\n", t.reconcile * 1e3, t.classify * 1e3, t.passes * 1e3);
  }
  std::printf("\n(library with rows: %zu rows of another folder; targets: wall/(an.CPU/n) <= 1.25 on 8 cores,"
              " speed-up >= 6 on 8 cores and >= 1.7 on 2, sys %% < 5)\n",
              rows);
  for (const std::size_t tail_rows : {std::size_t{100000}, std::size_t{1000000}}) {
    if (tail_rows <= largest_tail) tail_bench(dir.path(), tail_rows);
  }
  return 0;
}
