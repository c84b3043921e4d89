// Scanning and the area tempo job with analysis on several threads: the rows,
// the stored bytes and the events with their payloads and order are those of
// a one-thread run, and a cancel keeps exactly the batches written before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/tempo_area.h"
#include "records/json.h"
#include "scan/worker.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/sample_mix.h"
#include "support/sql_rows.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::scan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every column of every row, exactly: reals to 17 digits, blobs in hex, each
// value tagged with its storage class. Scan times (the only values that
// depend on the clock) read "now".
constexpr const char* kDumpFiles =
    "SELECT id, folder_id, path, name, typeof(duration) || printf('%!.17g', duration), file_size, channels, "
    "bit_depth, sample_rate, category, CASE WHEN date_added > 1000 THEN 'now' ELSE date_added END, "
    "file_created_at, hex(peaks_mini), typeof(peak_abs) || printf('%!.17g', peak_abs), "
    "typeof(rms_total) || printf('%!.17g', rms_total), typeof(bpm) || printf('%!.17g', bpm), bpm_source, "
    "is_favorite, comment, is_missing, file_mtime_ns, classified_by FROM files ORDER BY id";

// Event payloads with the scan time replaced, as the dump does.
std::string without_clock(const std::string& payload) {
  static const std::regex kScanTime(R"("dateAdded":\d{4,})");
  return std::regex_replace(payload, kScanTime, R"("dateAdded":"now")");
}

struct Outcome {
  std::vector<std::string> events;  // "name payload"
  test::Rows rows;
  std::string summary;
};

// One library scanned (twice: a first scan, then a rescan after some files
// changed or went) with a given number of analysis threads.
struct Library {
  test::FakePlatform platform;
  App app{platform};
  std::shared_ptr<AppDb> db = test::make_app_db();
  std::int64_t folder_id = 0;
  std::atomic<bool> cancel{false};
  std::string root;

  explicit Library(const std::string& root_path) : root(root_path) {
    auto g = db->lock();
    folder_id = test::insert_folder(g.value().conn(), root);
    // A manual tempo the scan must keep and a row whose file is gone.
    test::exec_sql(g.value().conn(),
                   "INSERT INTO files (folder_id, path, name, date_added, bpm, bpm_source, category) VALUES (" +
                       std::to_string(folder_id) + ", '" + root + "/Loops/Groove 3.wav', 'Groove 3.wav', 1, 99, "
                       "'manual', 'none'), (" + std::to_string(folder_id) + ", '" + root +
                       "/Gone.wav', 'Gone.wav', 1, NULL, NULL, 'none')");
  }

  Outcome scan(std::size_t threads, const std::function<void(std::uint64_t)>& after_batch = {}) {
    platform.clear_events();
    ScanHooks hooks;
    hooks.analysis_threads = threads;
    hooks.after_batch = after_batch;
    auto s = do_scan_inner(ScanArea{folder_id, root, root}, app, *db, cancel, &hooks);
    Outcome out;
    out.summary = s.ok() ? util::to_json(s.value()) : "error: " + s.error();
    for (const auto& e : platform.events()) out.events.push_back(e.name + " " + without_clock(e.payload));
    auto g = db->lock();
    out.rows = test::rows(g.value().conn(), kDumpFiles);
    return out;
  }
};

void expect_same(const Outcome& one, const Outcome& many, const std::string& what) {
  EXPECT_EQ(one.summary, many.summary) << what;
  ASSERT_EQ(one.events.size(), many.events.size()) << what;
  for (std::size_t i = 0; i < one.events.size(); ++i) EXPECT_EQ(one.events[i], many.events[i]) << what << " event " << i;
  ASSERT_EQ(one.rows.size(), many.rows.size()) << what;
  for (std::size_t i = 0; i < one.rows.size(); ++i) EXPECT_EQ(one.rows[i], many.rows[i]) << what << " row " << i;
}

test::SampleMixOptions small_mix() {
  test::SampleMixOptions o;
  o.files = 130;
  o.one_shot_seconds = 0.1;
  o.loop_seconds = 3.0;
  o.broken_every = 29;
  return o;
}

TEST(ScanParallel, OneAndEightThreadsWriteAndSendTheSame) {
  test::TempDir dir;
  const std::string root = (dir / "Samples").string();
  const test::SampleMix mix = test::write_sample_mix(root, small_mix());

  Library one(root);
  Library many(root);
  const Outcome first_one = one.scan(1);
  const Outcome first_many = many.scan(8);
  expect_same(first_one, first_many, "first scan");
  ASSERT_EQ(first_one.events.size(), 3u) << "130 files: progress at 50, 100 and 130";
  {
    auto g = one.db->lock();
    const auto sources = test::rows(g.value().conn(), "SELECT DISTINCT bpm_source FROM files ORDER BY 1");
    EXPECT_EQ(sources, (test::Rows{"NULL", "audio", "manual", "path"}))
        << "the mix must exercise every tempo rule the scan applies";
  }

  // Change some files, remove one: the rescan skips unchanged files, analyses
  // the changed ones and marks the removed one missing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  test::SampleMixOptions changed = small_mix();
  changed.files = 40;
  changed.seed = 2;
  test::write_sample_mix(root, changed);
  fs::remove(mix.files[5]);
  expect_same(one.scan(1), many.scan(8), "rescan");
}

TEST(ScanParallel, ACancelKeepsTheBatchesWrittenBeforeItAndNothingAfter) {
  test::TempDir dir;
  const std::string root = (dir / "Samples").string();
  test::write_sample_mix(root, small_mix());

  Library one(root);
  Library many(root);
  auto cancel_after_first = [](Library& lib) {
    return [&lib](std::uint64_t scanned) {
      if (scanned == 50) lib.cancel.store(true);
    };
  };
  const Outcome a = one.scan(1, cancel_after_first(one));
  const Outcome b = many.scan(8, cancel_after_first(many));
  expect_same(a, b, "cancelled scan");
  ASSERT_EQ(b.events.size(), 1u);
  const json first = json::parse(b.events[0].substr(b.events[0].find(' ') + 1));
  EXPECT_EQ(first["scanned"], 50);
  auto g = many.db->lock();
  // Rows the scan wrote carry a modification time; the two set up before it do not.
  EXPECT_EQ(test::rows(g.value().conn(), "SELECT COUNT(*) FROM files WHERE file_mtime_ns IS NOT NULL"),
            (test::Rows{std::to_string(first["files"].size())}))
      << "only the first batch's rows were written";
}

// A cancel from another thread at an arbitrary moment: whatever was written
// is exactly what the progress events reported, batch by batch.
TEST(ScanParallel, ACancelAtAnyMomentWritesOnlyWhatWasReported) {
  test::TempDir dir;
  const std::string root = (dir / "Samples").string();
  test::write_sample_mix(root, small_mix());
  for (int delay_ms : {0, 3, 15}) {
    Library lib(root);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      lib.cancel.store(true);
    });
    const Outcome out = lib.scan(8);
    canceller.join();
    std::set<std::string> reported;
    std::uint64_t last = 0;
    for (const auto& e : out.events) {
      const json p = json::parse(e.substr(e.find(' ') + 1));
      EXPECT_TRUE(p["scanned"].get<std::uint64_t>() % 50 == 0 || p["scanned"] == p["total"]);
      EXPECT_GT(p["scanned"].get<std::uint64_t>(), last);
      last = p["scanned"];
      for (const auto& f : p["files"]) reported.insert(f["path"]);
    }
    auto g = lib.db->lock();
    const auto written = test::rows(g.value().conn(), "SELECT path FROM files WHERE file_mtime_ns IS NOT NULL");
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), reported) << "delay " << delay_ms;
  }
}

TEST(TempoAreaParallel, OneAndEightThreadsWriteAndSendTheSame) {
  test::TempDir dir;
  const std::string root = (dir / "Samples").string();
  test::write_sample_mix(root, small_mix());

  auto run = [&](std::size_t threads) {
    Library lib(root);
    (void)lib.app.state.manage(lib.db);
    lib.scan(1);
    // Audio tempos are what the job re-estimates; clear one so it counts.
    {
      auto g = lib.db->lock();
      test::exec_sql(g.value().conn(), "UPDATE files SET bpm = NULL, bpm_source = NULL WHERE name LIKE 'Groove 13%'");
    }
    lib.platform.clear_events();
    jobs::TempoAreaHooks hooks;
    hooks.analysis_threads = threads;
    std::atomic<bool> cancel{false};
    TempoJobSummary summary;
    jobs::estimate_tempo_area_worker(root, lib.app, cancel, summary, &hooks);
    Outcome out;
    out.summary = util::to_json(summary);
    for (const auto& e : lib.platform.events()) out.events.push_back(e.name + " " + e.payload);
    auto g = lib.db->lock();
    out.rows = test::rows(g.value().conn(), kDumpFiles);
    return out;
  };
  const Outcome one = run(1);
  const Outcome many = run(8);
  expect_same(one, many, "tempo job");
  EXPECT_NE(one.summary.find("\"updated\":"), std::string::npos);
  EXPECT_EQ(json::parse(one.summary)["updated"].get<int>() > 0, true) << one.summary;
}

}  // namespace
}  // namespace tolvy::scan
