// Files whose names are not valid UTF-8 (Latin-1 names from a Windows archive)
// through the whole core: the scan keeps one exact row per file, and every
// command that goes back to the disk (levels, header, existence, folder tree,
// rescan, deletion) reaches exactly the file that was scanned. Rows an older
// build stored lossily (U+FFFD) break nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/levels.h"
#include "commands/audio.h"
#include "commands/file_delete.h"
#include "commands/file_edits.h"
#include "commands/folders_tree.h"
#include "commands/mini_peaks.h"
#include "paths/byte_names.h"
#include "paths/utf8.h"
#include "scan/scan_area.h"
#include "scan/worker.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/sql_rows.h"
#include "support/temp.h"
#include "support/trash_home.h"
#include "support/wav_writer.h"

namespace tolvy::commands {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const kHome = test::register_trash_home();

constexpr std::uint32_t kRate = 100;
// Two Latin-1 names that the lossy form turned into one text.
const std::string kCafeAcute = "Caf\xE9 Kick.wav";
const std::string kCafeGrave = "Caf\xE8 Kick.wav";
const std::string kLossyCafe = "Caf\xEF\xBF\xBD Kick.wav";

// `frames` frames at kRate whose first (or second) half is a constant level.
std::vector<float> half_level(std::size_t frames, float level, bool first_half) {
  std::vector<float> s(frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i)
    if ((i < frames / 2) == first_half) s[i] = level;
  return s;
}

struct Rig {
  test::TempDir dir;
  std::shared_ptr<AppDb> db = test::make_app_db();
  test::FakePlatform platform;
  App app{platform};
  std::string root = (dir / "Samples").string();  // disk bytes and stored text alike (ASCII)
  std::int64_t folder_id = 0;
  std::atomic<bool> cancel{false};

  Rig() {
    fs::create_directories(root);
    auto g = db->lock();
    folder_id = test::insert_folder(g.value().conn(), root);
  }
  // The disk bytes of a file below the root, and its stored text.
  std::string disk(const std::string& rel) const { return root + "/" + rel; }
  std::string stored(const std::string& rel) const { return paths::stored_from_disk(disk(rel)); }

  // Acute: 2 s, loud first half at 0.5; grave: 3 s, loud second half at 0.25.
  void write_cafes(const std::string& sub = "") {
    const std::string at = sub.empty() ? "" : sub + "/";
    test::write_wav(disk(at + kCafeAcute), test::pcm16(half_level(2 * kRate, 0.5f, true), 1, kRate));
    test::write_wav(disk(at + kCafeGrave), test::pcm16(half_level(3 * kRate, 0.25f, false), 1, kRate));
  }
  ScanSummary scan(const std::string& area) {
    auto s = scan::do_scan_inner(scan::ScanArea{folder_id, root, area}, app, *db, cancel);
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? s.value() : ScanSummary{};
  }
  std::int64_t id_of(const std::string& stored_path) {
    auto g = db->lock();
    auto st = g.value()->prepare("SELECT id FROM files WHERE path = ?1");
    st->bind(1, stored_path);
    if (!st->step().value()) return 0;
    return st->get_i64(0).value();
  }
  // Every row of `sql`, one text per column (NULL as "NULL").
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    auto g = db->lock();
    std::vector<std::vector<std::string>> out;
    for (const std::string& joined : test::rows(g.value().conn(), sql)) {
      std::vector<std::string> row;
      std::size_t start = 0;
      for (std::size_t bar; (bar = joined.find('|', start)) != std::string::npos; start = bar + 1)
        row.push_back(joined.substr(start, bar - start));
      row.push_back(joined.substr(start));
      out.push_back(std::move(row));
    }
    return out;
  }
  void exec(const std::string& sql) {
    auto g = db->lock();
    test::exec_sql(g.value().conn(), sql);
  }
};

TEST(ByteNames, TwoLatin1NamesGetTwoExactRows) {
  Rig rig;
  rig.write_cafes();
  const ScanSummary s = rig.scan(rig.root);
  EXPECT_EQ(s.unreadable_areas, 0u);
  const auto rows = rig.rows("SELECT path, name, duration FROM files ORDER BY duration");
  ASSERT_EQ(rows.size(), 2u) << "one of the two files vanished from the library";
  struct Expected {
    std::string rel;
    std::string duration;
  };
  const std::vector<Expected> want = {{kCafeAcute, "2.0"}, {kCafeGrave, "3.0"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].rel);
    EXPECT_EQ(rows[i][0], rig.stored(want[i].rel));
    EXPECT_TRUE(paths::is_valid_utf8(rows[i][0]));
    EXPECT_EQ(rows[i][1], paths::stored_from_disk(want[i].rel));
    // The duration is the file's own: each row was read from its own file.
    EXPECT_EQ(std::stod(rows[i][2]), std::stod(want[i].duration));
    EXPECT_EQ(paths::disk_from_stored(rows[i][0]), rig.disk(want[i].rel));
  }
}

TEST(ByteNames, CommandsThatReadTheDiskReachTheExactFile) {
  Rig rig;
  rig.write_cafes();
  rig.scan(rig.root);
  const std::int64_t acute = rig.id_of(rig.stored(kCafeAcute));
  const std::int64_t grave = rig.id_of(rig.stored(kCafeGrave));
  ASSERT_NE(acute, 0);
  ASSERT_NE(grave, 0);

  // Levels computed again from the file when the row has none.
  rig.exec("UPDATE files SET peak_abs = NULL, rms_total = NULL");
  struct Case {
    std::int64_t id;
    std::string rel;
    double peak;
    std::uint16_t frames;
    bool loud_first;
  };
  for (const Case& c : {Case{acute, kCafeAcute, 0.5, 2 * kRate, true}, Case{grave, kCafeGrave, 0.25, 3 * kRate, false}}) {
    SCOPED_TRACE(c.rel);
    auto levels = get_audio_levels(c.id, *rig.db);
    ASSERT_TRUE(levels.ok()) << levels.error();
    EXPECT_NEAR(levels->peak_abs, c.peak, 1e-4);

    auto meta = get_audio_meta(rig.stored(c.rel));
    ASSERT_TRUE(meta.ok()) << meta.error();
    EXPECT_EQ(meta->channels, 1);
    EXPECT_DOUBLE_EQ(meta->duration, static_cast<double>(c.frames) / kRate);

    auto exists = check_file_exists(rig.stored(c.rel), *rig.db);
    ASSERT_TRUE(exists.ok()) << exists.error();
    EXPECT_TRUE(exists.value());

    // The mini waveform is the file's own shape: loud where its samples are.
    auto peaks = get_mini_peaks({c.id}, *rig.db);
    ASSERT_TRUE(peaks.ok()) << peaks.error();
    const auto& p = peaks->peaks.at(c.id);
    ASSERT_EQ(p.size(), analysis::kMiniPeakPoints);
    EXPECT_EQ(p.front(), c.loud_first ? 1.0f : 0.0f);
    EXPECT_EQ(p[p.size() / 2 + 10], c.loud_first ? 0.0f : 1.0f);
  }
  EXPECT_EQ(rig.rows("SELECT COUNT(*) FROM files WHERE is_missing = 1")[0][0], "0");
}

TEST(ByteNames, RescanChangesNothing) {
  Rig rig;
  rig.write_cafes();
  rig.scan(rig.root);
  const auto before = rig.rows("SELECT id, path, is_missing, file_mtime_ns FROM files ORDER BY id");
  rig.platform.clear_events();
  const ScanSummary s = rig.scan(rig.root);
  EXPECT_EQ(s.marked_missing, 0u);
  EXPECT_EQ(s.restored, 0u);
  EXPECT_EQ(rig.rows("SELECT id, path, is_missing, file_mtime_ns FROM files ORDER BY id"), before);
  // Nothing was analysed again: the one progress event carries no file.
  const auto events = rig.platform.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].payload.find("\"files\":[]"), std::string::npos) << events[0].payload;
}

TEST(ByteNames, FoldersWithStrayBytesListAndScan) {
  Rig rig;
  const std::string drums = "Dr\xFCms";  // Latin-1 u umlaut
  rig.write_cafes(drums);
  const std::string drums_stored = rig.stored(drums);
  rig.scan(rig.root);
  EXPECT_EQ(rig.rows("SELECT COUNT(*) FROM files")[0][0], "2");
  rig.platform.clear_events();

  // The tree lists the folder by its stored text and finds its files present.
  auto subdirs = get_subdirs(rig.root, rig.app, *rig.db);
  ASSERT_TRUE(subdirs.ok()) << subdirs.error();
  EXPECT_EQ(subdirs.value(), std::vector<std::string>{drums_stored});
  auto inner = get_subdirs(drums_stored, rig.app, *rig.db);
  ASSERT_TRUE(inner.ok()) << inner.error();
  EXPECT_TRUE(inner->empty());
  EXPECT_TRUE(rig.platform.event_names().empty()) << "a listing marked present files missing";
  EXPECT_EQ(rig.rows("SELECT COUNT(*) FROM files WHERE is_missing = 1")[0][0], "0");

  // A rescan of that sub-folder is accepted and keeps both rows present.
  {
    auto g = rig.db->lock();
    auto area = scan::rescan_area(g.value().conn(), rig.folder_id, drums_stored);
    ASSERT_TRUE(area.ok()) << area.error();
    EXPECT_EQ(area->area, drums_stored);
  }
  const ScanSummary s = rig.scan(drums_stored);
  EXPECT_EQ(s.unreadable_areas, 0u);
  EXPECT_EQ(s.marked_missing, 0u);
  EXPECT_EQ(rig.rows("SELECT COUNT(*) FROM files WHERE is_missing = 0")[0][0], "2");

  // A file of that folder that goes is marked missing by the listing, and
  // only that one.
  fs::remove(rig.disk(drums + "/" + kCafeAcute));
  auto again = get_subdirs(drums_stored, rig.app, *rig.db);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(rig.rows("SELECT path FROM files WHERE is_missing = 1"),
            std::vector<std::vector<std::string>>{{rig.stored(drums + "/" + kCafeAcute)}});
}

// A library written by an older build holds the lossy text shared by two
// names. The rescan gives each real file its exact row; the old row cannot be
// told apart, names no file and is reconciled as missing like any vanished
// file.
TEST(ByteNames, AnOlderLossyRowIsReconciledAsMissing) {
  Rig rig;
  rig.write_cafes();
  test::FileRow old;
  old.folder_id = rig.folder_id;
  old.path = rig.root + "/" + kLossyCafe;
  old.comment = "from the old build";
  old.is_favorite = 1;
  {
    auto g = rig.db->lock();
    test::insert_file(g.value().conn(), old);
  }
  const ScanSummary s = rig.scan(rig.root);
  EXPECT_EQ(s.marked_missing, 1u);
  EXPECT_EQ(rig.rows("SELECT path, is_missing, comment FROM files ORDER BY path"),
            (std::vector<std::vector<std::string>>{{rig.stored(kCafeGrave), "0", ""},
                                                   {rig.stored(kCafeAcute), "0", ""},
                                                   {old.path, "1", "from the old build"}}));
  // The tree and the existence check agree: the old row stays missing.
  auto subdirs = get_subdirs(rig.root, rig.app, *rig.db);
  ASSERT_TRUE(subdirs.ok()) << subdirs.error();
  auto exists = check_file_exists(old.path, *rig.db);
  ASSERT_TRUE(exists.ok()) << exists.error();
  EXPECT_FALSE(exists.value());
  // A second rescan changes nothing more.
  const ScanSummary again = rig.scan(rig.root);
  EXPECT_EQ(again.marked_missing, 0u);
  EXPECT_EQ(rig.rows("SELECT COUNT(*) FROM files WHERE is_missing = 1")[0][0], "1");
}

// When only one file can have been behind an older build's lossy row, the
// scan moves that row to the exact name: same id, the user's markup kept,
// and an unchanged file is not analysed again.
TEST(ByteNames, AnOlderLossyRowOfOneFileTakesItsExactName) {
  for (const std::int64_t missing_before : {0, 1}) {
    SCOPED_TRACE(missing_before);
    Rig rig;
    test::write_wav(rig.disk(kCafeAcute), test::pcm16(half_level(2 * kRate, 0.5f, true), 1, kRate));
    struct stat st {};
    ASSERT_EQ(::stat(rig.disk(kCafeAcute).c_str(), &st), 0);
    test::FileRow old;
    old.folder_id = rig.folder_id;
    old.path = rig.root + "/" + kLossyCafe;
    old.comment = "from the old build";
    old.is_favorite = 1;
    old.is_missing = missing_before;
    old.file_size = static_cast<std::int64_t>(st.st_size);
    old.file_mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    std::int64_t id = 0;
    {
      auto g = rig.db->lock();
      id = test::insert_file(g.value().conn(), old);
    }
    const ScanSummary s = rig.scan(rig.root);
    EXPECT_EQ(s.marked_missing, 0u);
    EXPECT_EQ(s.restored, static_cast<std::uint64_t>(missing_before));
    EXPECT_EQ(rig.rows("SELECT id, path, name, is_missing, is_favorite, comment FROM files"),
              (std::vector<std::vector<std::string>>{{std::to_string(id), rig.stored(kCafeAcute),
                                                      paths::stored_from_disk(kCafeAcute), "0", "1",
                                                      "from the old build"}}));
    // Unchanged on disk: the scan analysed nothing.
    const auto events = rig.platform.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].payload.find("\"files\":[]"), std::string::npos) << events[0].payload;
  }
}

// A row that holds the exact name already keeps it; the lossy one is only
// reconciled.
TEST(ByteNames, AnOlderLossyRowBesideTheExactRowStaysMissing) {
  Rig rig;
  test::write_wav(rig.disk(kCafeAcute), test::pcm16(half_level(2 * kRate, 0.5f, true), 1, kRate));
  rig.scan(rig.root);
  test::FileRow old;
  old.folder_id = rig.folder_id;
  old.path = rig.root + "/" + kLossyCafe;
  {
    auto g = rig.db->lock();
    test::insert_file(g.value().conn(), old);
  }
  const ScanSummary s = rig.scan(rig.root);
  EXPECT_EQ(s.marked_missing, 1u);
  EXPECT_EQ(rig.rows("SELECT path, is_missing FROM files ORDER BY path"),
            (std::vector<std::vector<std::string>>{{rig.stored(kCafeAcute), "0"}, {old.path, "1"}}));
}

// Deleting a Latin-1 named file removes exactly that file, to the Trash or
// from disk; its namesake under the lossy form stays.
TEST(ByteNames, DeleteFilesRemovesExactlyTheNamedFile) {
  for (const DeleteMode mode : {DeleteMode::Trash, DeleteMode::Permanent}) {
    SCOPED_TRACE(mode == DeleteMode::Trash ? "trash" : "permanent");
    Rig rig;
    rig.platform.real_trash = true;
    rig.write_cafes();
    rig.scan(rig.root);
    const std::int64_t acute = rig.id_of(rig.stored(kCafeAcute));
    ASSERT_NE(acute, 0);
    auto r = delete_files({acute}, mode, rig.app, *rig.db);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->deleted, 1) << r->error.value_or("");
    EXPECT_EQ(r->missing, 0);
    EXPECT_FALSE(fs::exists(rig.disk(kCafeAcute)));
    EXPECT_TRUE(fs::exists(rig.disk(kCafeGrave)));
    EXPECT_EQ(rig.rows("SELECT path FROM files"), std::vector<std::vector<std::string>>{{rig.stored(kCafeGrave)}});
  }
}

}  // namespace
}  // namespace tolvy::commands
