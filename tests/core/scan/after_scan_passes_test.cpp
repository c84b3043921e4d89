// The tempo passes after a scan redo only what changed since their last run:
// two libraries of the same generated files go through the same scans and
// edits, one with the passes narrowed to the listed changes and one with the
// whole-library passes every time, and their stored rows must stay equal.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/file_edits.h"
#include "scan/worker.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/sql_rows.h"
#include "support/temp.h"
#include "support/wav_writer.h"
#include "tempos/passes.h"

namespace tolvy::scan {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTinyRate = 100;

// One library over the shared folder tree.
struct Library {
  std::shared_ptr<AppDb> db = test::make_app_db();
  test::FakePlatform platform;
  App app{platform};
  std::int64_t folder_id = 0;
  bool whole = false;  // every run of the passes covers the whole library

  Library(const std::string& root, bool whole_passes) : whole(whole_passes) {
    auto g = db->lock();
    folder_id = test::insert_folder(g.value().conn(), root);
  }

  void scan(const std::string& root, const std::string& area) {
    if (whole) {
      // Without its change list the next run cannot narrow.
      auto g = db->lock();
      for (const auto& name : test::rows(g.value().conn(), "SELECT name FROM temp.sqlite_master WHERE type = 'trigger'"))
        test::exec_sql(g.value().conn(), "DROP TRIGGER temp.\"" + name + "\"");
    }
    std::atomic<bool> cancel{false};
    auto s = do_scan_inner(ScanArea{folder_id, root, area}, app, *db, cancel, nullptr);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  void exec(const std::string& sql) {
    auto g = db->lock();
    test::exec_sql(g.value().conn(), sql);
  }
  std::int64_t id_of(const std::string& path) {
    auto g = db->lock();
    auto st = g.value()->prepare("SELECT id FROM files WHERE path = ?1");
    st->bind(1, path);
    EXPECT_TRUE(st->step().value()) << path;
    return st->get_i64(0).value();
  }
  // Every stored column but the time of the scan itself.
  test::Rows stored() {
    auto g = db->lock();
    return test::rows(g.value().conn(),
                      "SELECT id, folder_id, path, name, duration, bpm, bpm_source, file_size, channels, bit_depth, "
                      "sample_rate, category, classified_by, is_favorite, comment, is_missing, file_created_at, "
                      "quote(peaks_mini), peak_abs, rms_total, file_mtime_ns FROM files ORDER BY id");
  }
  test::Rows tempo(const std::string& path) {
    auto g = db->lock();
    return test::rows(g.value().conn(), "SELECT quote(bpm), quote(bpm_source) FROM files WHERE path = '" + path + "'");
  }
};

struct Pair {
  test::TempDir dir;
  std::string root = (dir / "Samples").string();
  Library narrowed{root, false};
  Library whole{root, true};

  Pair() { fs::create_directories(root); }

  std::string path(const std::string& rel) const { return root + "/" + rel; }
  void wav(const std::string& rel, double seconds, std::optional<float> acid_tempo = {}) const {
    fs::create_directories(fs::path(path(rel)).parent_path());
    auto layout = test::pcm16(test::silence(static_cast<std::size_t>(seconds * kTinyRate + 0.5), 1), 1, kTinyRate);
    if (acid_tempo) {
      test::AcidFields acid;
      acid.tempo = *acid_tempo;
      layout.acid = acid;
    }
    test::write_wav(path(rel), layout);
  }
  void scan(const std::string& area_rel) {
    const std::string area = area_rel.empty() ? root : path(area_rel);
    narrowed.scan(root, area);
    whole.scan(root, area);
  }
  template <class F>
  void both(F&& edit) {
    edit(narrowed);
    edit(whole);
  }
  void expect_equal(const char* after) {
    const auto a = narrowed.stored();
    const auto b = whole.stored();
    ASSERT_EQ(a.size(), b.size()) << after;
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << after << ", row " << i;
  }
};

TEST(AfterScanPasses, NarrowedRunsLeaveTheRowsTheWholePassesLeave) {
  Pair p;
  // A numbered pack under a folder tempo (its running numbers are no tempos),
  // the same under a marked folder, drum one-shots with tempos from their
  // names and ACID chunks, loops with tempos in their names.
  for (int i = 1; i <= 2; ++i) p.wav("Loops/Loop 95/Loop " + std::to_string(i) + ".wav", 2.0);
  for (int i = 1; i <= 4; ++i) p.wav("Loops/Beat 95 BPM/Beat " + std::to_string(i) + ".wav", 2.0);
  p.wav("Loops/Groove 120bpm.wav", 4.0);
  p.wav("Loops/Drop 100bpm.wav", 4.0);
  p.wav("Loops/Rise 100bpm.wav", 4.0);
  p.wav("Loops/Groove 90bpm.wav", 4.0, 91.0f);
  p.wav("Drums/Snare 128bpm.wav", 0.5);
  p.wav("Drums/Kick.wav", 0.5, 100.0f);
  p.wav("Pads/Warm 100bpm.wav", 3.0);
  p.wav("Pads/Cold 110bpm.wav", 3.0);
  p.wav("Hats/Hat 1.wav", 0.2);
  fs::create_directories(p.path("Empty"));

  p.scan("");
  p.expect_equal("the first scan");
  // Audio tempos for the octave pass, as a tempo job would store them.
  p.both([](Library& l) {
    l.exec("UPDATE files SET bpm = 240, bpm_source = 'audio' WHERE name = 'Cold 110bpm.wav'");
    l.exec("UPDATE files SET bpm = 45, bpm_source = 'audio' WHERE name = 'Hat 1.wav'");
    l.exec("UPDATE files SET bpm = 100, bpm_source = 'audio' WHERE name IN ('Beat 1.wav', 'Beat 2.wav')");
  });
  p.scan("Empty");
  p.expect_equal("a scan of an empty folder after tempo edits");

  // Edits outside the next scan's area: a pad that becomes a snare by hand
  // loses its tempo at the next scan, wherever that scan looks.
  p.both([&](Library& l) {
    const auto id = l.id_of(p.path("Pads/Warm 100bpm.wav"));
    auto g = l.db->lock();
    ASSERT_TRUE(catalogue::update_category(g.value().conn(), id, "sd").ok());
  });
  EXPECT_NE(p.narrowed.tempo(p.path("Pads/Warm 100bpm.wav")), (test::Rows{"NULL|NULL"}));
  p.scan("Empty");
  p.expect_equal("a scan of an empty folder after a category edit");
  EXPECT_EQ(p.narrowed.tempo(p.path("Pads/Warm 100bpm.wav")), (test::Rows{"NULL|NULL"}));

  // Tempos set by hand in a folder move the reference of the packs below it:
  // the audio tempos of the pack below fold toward the new reference of 160.
  EXPECT_EQ(p.narrowed.tempo(p.path("Loops/Beat 95 BPM/Beat 1.wav")), (test::Rows{"100.0|'audio'"}));
  p.both([&](Library& l) {
    for (const char* rel : {"Loops/Groove 120bpm.wav", "Loops/Drop 100bpm.wav", "Loops/Rise 100bpm.wav"}) {
      const auto id = l.id_of(p.path(rel));
      auto g = l.db->lock();
      ASSERT_TRUE(catalogue::set_manual_bpm(g.value().conn(), id, 160.0).ok());
    }
  });
  p.scan("Empty");
  p.expect_equal("a scan of an empty folder after tempos set by hand above a pack");
  EXPECT_EQ(p.narrowed.tempo(p.path("Loops/Beat 95 BPM/Beat 1.wav")), (test::Rows{"200.0|'audio'"}));

  // New files that make the folder-tempo pack a numbered series.
  for (int i = 3; i <= 6; ++i) p.wav("Loops/Loop 95/Loop " + std::to_string(i) + ".wav", 2.0);
  p.scan("Loops/Loop 95");
  p.expect_equal("a scan that completes a numbered pack");

  // A row removed from a pack and a manual tempo, then unchanged rescans.
  p.both([&](Library& l) {
    l.exec("DELETE FROM files WHERE name = 'Beat 4.wav'");
    const auto id = l.id_of(p.path("Loops/Rise 100bpm.wav"));
    auto g = l.db->lock();
    ASSERT_TRUE(catalogue::set_manual_bpm(g.value().conn(), id, 60.0).ok());
  });
  p.scan("Loops");
  p.expect_equal("a rescan after a deletion and a manual tempo");
  p.scan("");
  p.expect_equal("an unchanged rescan");
  p.scan("Empty");
  p.expect_equal("a second scan of the empty folder");
}

}  // namespace
}  // namespace tolvy::scan
