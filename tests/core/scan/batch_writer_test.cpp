// The scan's batch writer on an in-memory library: what the upsert keeps and
// replaces, a record that fails on its own, a failure that ends the whole
// transaction, and the "scan-progress" event it always sends.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scan/batch_writer.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/sql_rows.h"

namespace tolvy::scan {
namespace {

using nlohmann::json;

// Drives the batch writer against an in-memory library and compares the stored rows and the last
// event with what was fed in. Each test that writes builds a fresh Rig, which owns the database, a
// platform that keeps the events sent to it, and two source folders. Existing rows go in through
// insert, records made by record go through flush_batch or a ScanBatchWriter, then stored reads
// one row back by path and last_progress parses the newest event. The helpers that touch the
// database hold its lock for one call, and a test that locks it itself does so after its last
// flush.
struct Rig {
  std::shared_ptr<AppDb> db = test::make_app_db();
  test::FakePlatform platform;
  std::int64_t folder = 0;
  std::int64_t other_folder = 0;

  Rig() {
    auto g = db->lock();
    folder = test::insert_folder(g.value().conn(), "/lib/A");
    other_folder = test::insert_folder(g.value().conn(), "/lib/B");
  }
  void insert(test::FileRow r) {
    auto g = db->lock();
    test::insert_file(g.value().conn(), r);
  }
  void exec(const std::string& sql) {
    auto g = db->lock();
    test::exec_sql(g.value().conn(), sql);
  }
  // A complete record of the first source; tests change the fields they are about. Category bd and
  // version 2 show up in a row when the upsert took the record's classification, and 1.5, 333 and
  // 444 tell its duration and times from stored ones.
  ScannedFile record(const std::string& path) const {
    ScannedFile f;
    f.folder_id = folder;
    f.path = path;
    f.name = path.substr(path.rfind('/') + 1);
    f.duration = 1.5;
    f.file_size = 4321;
    f.channels = 1;
    f.bit_depth = 16;
    f.sample_rate = 8000;
    f.category = "bd";
    f.date_added = 444;
    f.file_created_at = 333;
    f.peaks_mini.assign(800, 0);
    f.peak_abs = 0.5;
    f.rms_total = 0.25;
    f.file_mtime_ns = 777;
    f.classified_by = 2;
    return f;
  }
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns json.
  json last_progress() const {
    const auto events = platform.events();
    EXPECT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "scan-progress");
    return json::parse(events.back().payload);
  }
};

// The fields stand in the column order of the SELECT in stored, which fills them by position, so
// the two must change together.
struct Stored {
  std::int64_t folder_id;
  std::string category;
  std::optional<std::int64_t> classified_by;
  std::optional<double> bpm;
  std::optional<std::string> bpm_source;
  std::optional<std::int64_t> created;
  std::int64_t date_added;
  std::int64_t is_missing;
  std::optional<double> duration;
  std::int64_t is_favorite;
  std::string comment;
};

Stored stored(AppDb& db, const std::string& path) {
  auto g = db.lock();
  auto st = g.value()->prepare(
      "SELECT folder_id, category, classified_by, bpm, bpm_source, file_created_at, date_added, is_missing, "
      "duration, is_favorite, comment FROM files WHERE path = ?1");
  st->bind(1, path);
  EXPECT_TRUE(st->step().value()) << path;
  return Stored{st->get_i64(0).value(),     st->get_text(1).value(),     st->get_opt_i64(2).value(),
                st->get_opt_f64(3).value(), st->get_opt_text(4).value(), st->get_opt_i64(5).value(),
                st->get_i64(6).value(),     st->get_i64(7).value(),      st->get_opt_f64(8).value(),
                st->get_i64(9).value(),     st->get_text(10).value()};
}

TEST(BatchWriter, TempoExemptCategories) { EXPECT_EQ(tempo_exempt_category_list(), "'pad', 'strings', 'brass', 'fx'"); }

// Ten records go through one flush, each against its own stored row or none. All carry category bd
// and version 2; they differ in path, tempo and tempo source.
TEST(BatchWriter, UpsertProtectionTable) {
  Rig rig;
  struct Case {
    const char* name;
    std::optional<test::FileRow> existing;  // the stored row, or none for a new path
    std::optional<double> bpm;              // the record's tempo
    std::optional<std::string> source;
    const char* category;  // expected afterwards
    std::optional<std::int64_t> classified_by;
    std::optional<double> want_bpm;
    std::optional<std::string> want_source;
  };
  auto row = [&](std::string category, std::optional<double> bpm, std::optional<std::string> source,
                 std::optional<std::int64_t> classified = {}) {
    test::FileRow r;
    r.folder_id = rig.folder;
    r.category = std::move(category);
    r.bpm = bpm;
    r.bpm_source = std::move(source);
    r.classified_by = classified;
    return r;
  };
  // A stored none gives way to bd and version 2, while sd, synth, pad and fx keep both columns.
  // For the exempt pad the source decides the tempo: 140 from audio leaves 90, 120 from a path
  // replaces it, whereas a none row does accept 140 from audio. A record without a tempo clears
  // 120 from a path to NULL but leaves a manual 120.
  const std::vector<Case> cases = {
      {"a new path takes everything", {}, 120.0, "path", "bd", 2, 120.0, "path"},
      {"a manual tempo is kept", row("none", 100.0, "manual"), 120.0, "path", "bd", 2, 100.0, "manual"},
      {"pad keeps its tempo against audio", row("pad", 90.0, "path"), 140.0, "audio", "pad", {}, 90.0, "path"},
      {"pad takes a path tempo", row("pad", 90.0, "audio"), 120.0, "path", "pad", {}, 120.0, "path"},
      {"fx takes an ACID tempo", row("fx", 90.0, "audio"), 125.0, "acid", "fx", {}, 125.0, "acid"},
      {"none takes audio over audio", row("none", 90.0, "audio"), 140.0, "audio", "bd", 2, 140.0, "audio"},
      {"a stored drum code is kept", row("sd", {}, {}, 1), {}, {}, "sd", 1, {}, {}},
      {"a user category is kept", row("synth", {}, {}), {}, {}, "synth", {}, {}, {}},
      {"no tempo now clears a path tempo", row("none", 120.0, "path"), {}, {}, "bd", 2, {}, {}},
      {"no tempo now keeps a manual one", row("none", 120.0, "manual"), {}, {}, "bd", 2, 120.0, "manual"},
  };
  std::vector<ScannedFile> batch;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = "/lib/A/f" + std::to_string(i) + ".wav";
    if (cases[i].existing) {
      auto r = *cases[i].existing;
      r.path = path;
      rig.insert(r);
    }
    auto f = rig.record(path);
    f.bpm = cases[i].bpm;
    f.bpm_source = cases[i].source;
    batch.push_back(f);
  }
  ASSERT_TRUE(flush_batch(rig.platform, *rig.db, batch, 10, 10).ok());
  EXPECT_TRUE(batch.empty());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto s = stored(*rig.db, "/lib/A/f" + std::to_string(i) + ".wav");
    EXPECT_EQ(s.category, cases[i].category) << cases[i].name;
    EXPECT_EQ(s.classified_by, cases[i].classified_by) << cases[i].name;
    EXPECT_EQ(s.bpm, cases[i].want_bpm) << cases[i].name;
    EXPECT_EQ(s.bpm_source, cases[i].want_source) << cases[i].name;
    EXPECT_EQ(s.duration, 1.5) << cases[i].name << ": technical facts are always replaced";
  }
}

// The file lies under the first source's path but its row belongs to the second. Where a row of
// the same source would turn to bd and 120, this one keeps its folder, none and 100; the duration
// still goes from 9.0 to 1.5, being a fact of the file.
TEST(BatchWriter, ARowOfAnotherSourceKeepsItsDecisionsButTakesNewFacts) {
  Rig rig;
  test::FileRow r;
  r.folder_id = rig.other_folder;
  r.path = "/lib/A/x.wav";
  r.category = "none";
  r.bpm = 100.0;
  r.bpm_source = "path";
  r.duration = 9.0;
  rig.insert(r);
  auto f = rig.record("/lib/A/x.wav");
  f.bpm = 120.0;
  f.bpm_source = "path";
  std::vector<ScannedFile> batch{f};
  ASSERT_TRUE(flush_batch(rig.platform, *rig.db, batch, 1, 1).ok());
  const auto s = stored(*rig.db, "/lib/A/x.wav");
  EXPECT_EQ(s.folder_id, rig.other_folder);
  EXPECT_EQ(s.category, "none");
  EXPECT_EQ(s.classified_by, std::nullopt);
  EXPECT_EQ(s.bpm, 100.0);
  EXPECT_EQ(s.duration, 1.5);
}

TEST(BatchWriter, FirstSeenTimesUserMarksAndMissingFlag) {
  Rig rig;
  test::FileRow r;
  r.folder_id = rig.folder;
  r.path = "/lib/A/kept.wav";
  r.file_created_at = 111;
  r.date_added = 222;
  r.is_missing = 1;
  r.is_favorite = 1;
  r.comment = "warm";
  rig.insert(r);
  // The same row again except for its path and an unknown creation time, which the record may fill
  // with 333; a known 111 stays.
  r.path = "/lib/A/filled.wav";
  r.file_created_at = std::nullopt;
  rig.insert(r);
  std::vector<ScannedFile> batch{rig.record("/lib/A/kept.wav"), rig.record("/lib/A/filled.wav")};
  ASSERT_TRUE(flush_batch(rig.platform, *rig.db, batch, 2, 2).ok());

  const auto kept = stored(*rig.db, "/lib/A/kept.wav");
  EXPECT_EQ(kept.created, 111);
  EXPECT_EQ(kept.date_added, 222);
  EXPECT_EQ(kept.is_missing, 0);
  EXPECT_EQ(kept.is_favorite, 1);
  EXPECT_EQ(kept.comment, "warm");
  EXPECT_EQ(stored(*rig.db, "/lib/A/filled.wav").created, 333);
}

// The counts 50 and 120 are passed through as given, unrelated to the two records in the batch.
// Paths are compared as a set, which leaves the order of the read-back open; index 0 may be either
// row, and both are bd.
TEST(BatchWriter, SendsTheRowsReadBack) {
  Rig rig;
  std::vector<ScannedFile> batch{rig.record("/lib/A/a.wav"), rig.record("/lib/A/b.wav")};
  ASSERT_TRUE(flush_batch(rig.platform, *rig.db, batch, 50, 120).ok());
  const auto p = rig.last_progress();
  EXPECT_EQ(p["scanned"], 50);
  EXPECT_EQ(p["total"], 120);
  std::set<std::string> paths;
  for (const auto& f : p["files"]) paths.insert(f["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"/lib/A/a.wav", "/lib/A/b.wav"}));
  EXPECT_EQ(p["files"][0]["category"], "bd");
}

// One writer serves a whole scan with statements it keeps: what other
// commands change between its batches, the schema included, shows in the
// next read-back, and every batch size reads back its own rows.
TEST(BatchWriter, AWriterKeptAcrossBatchesSeesWhatChangedBetweenThem) {
  Rig rig;
  ScanBatchWriter writer(rig.platform, *rig.db);
  auto paths_of = [](const json& p) {
    std::map<std::string, std::string> out;
    for (const auto& f : p["files"]) out[f["path"].get<std::string>()] = f["comment"].get<std::string>();
    return out;
  };
  std::vector<ScannedFile> batch{rig.record("/lib/A/a.wav"), rig.record("/lib/A/b.wav")};
  ASSERT_TRUE(writer.flush(batch, 50, 103).ok());
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(paths_of(rig.last_progress()), (std::map<std::string, std::string>{{"/lib/A/a.wav", ""}, {"/lib/A/b.wav", ""}}));

  // The comment shows whether the next event reads the table afresh, and the new index changes the
  // schema, which makes SQLite compile earlier statements again before they run.
  rig.exec("UPDATE files SET comment = 'kept' WHERE path = '/lib/A/a.wav'; CREATE INDEX idx_test_comment ON files(comment)");
  batch = {rig.record("/lib/A/a.wav"), rig.record("/lib/A/c.wav")};
  ASSERT_TRUE(writer.flush(batch, 100, 103).ok());
  EXPECT_EQ(paths_of(rig.last_progress()),
            (std::map<std::string, std::string>{{"/lib/A/a.wav", "kept"}, {"/lib/A/c.wav", ""}}));

  // One record after batches of two: rows left from an earlier batch would show up beside d.wav.
  batch = {rig.record("/lib/A/d.wav")};
  ASSERT_TRUE(writer.flush(batch, 103, 103).ok());
  EXPECT_EQ(paths_of(rig.last_progress()), (std::map<std::string, std::string>{{"/lib/A/d.wav", ""}}));
  auto g = rig.db->lock();
  EXPECT_EQ(test::rows(g.value().conn(), "SELECT COUNT(*) FROM files"), (test::Rows{"4"}));
}

// Comparing the whole object pins files as an empty array, not null or absent.
TEST(BatchWriter, AnEmptyBatchStillSendsProgress) {
  Rig rig;
  std::vector<ScannedFile> batch;
  ASSERT_TRUE(flush_batch(rig.platform, *rig.db, batch, 100, 120).ok());
  EXPECT_EQ(rig.last_progress(), json::parse(R"({"scanned":100,"total":120,"files":[]})"));
}

TEST(BatchWriter, AFailingRecordIsSkippedAndTheRestCommitted) {
  Rig rig;
  test::FileRow r;
  r.folder_id = rig.folder;
  r.path = "/lib/A/old.wav";
  rig.insert(r);
  auto orphan = rig.record("/lib/A/orphan.wav");
  orphan.folder_id = 999;  // no such folder: the foreign key refuses it
  auto stale = rig.record("/lib/A/old.wav");
  stale.category = "drum";  // not a category the table accepts
  // The two bad records stand between good ones, so b.wav shows that the writer goes on after a
  // failure.
  std::vector<ScannedFile> batch{rig.record("/lib/A/a.wav"), orphan, stale, rig.record("/lib/A/b.wav")};

  testing::internal::CaptureStderr();
  const auto s = flush_batch(rig.platform, *rig.db, batch, 4, 4);
  // The capture ends before the first ASSERT, which could otherwise leave the function with stderr
  // still redirected.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_NE(err.find("flush_batch: ошибка вставки /lib/A/orphan.wav: FOREIGN KEY constraint failed"), std::string::npos)
      << err;
  const auto progress = rig.last_progress();
  std::set<std::string> paths;
  for (const auto& f : progress["files"]) paths.insert(f["path"].get<std::string>());
  // The read-back goes by the batch's paths, not by which writes succeeded: old.wav is listed
  // because its earlier row is still there, while orphan.wav has no row to read.
  EXPECT_EQ(paths, (std::set<std::string>{"/lib/A/a.wav", "/lib/A/b.wav", "/lib/A/old.wav"}));
}

TEST(BatchWriter, AFailureThatEndsTheTransactionCommitsNothingAndSendsNothing) {
  Rig rig;
  // SQLite rolls the whole transaction back, as on a full disk.
  rig.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.path = '/lib/A/b.wav' "
      "BEGIN SELECT RAISE(ROLLBACK, 'disk full'); END;");
  // a.wav is written before the refusal and must be undone by it. c.wav comes after it, when
  // SQLite is back in autocommit mode, so carrying on with the batch would store it for good.
  std::vector<ScannedFile> batch{rig.record("/lib/A/a.wav"), rig.record("/lib/A/b.wav"), rig.record("/lib/A/c.wav")};
  testing::internal::CaptureStderr();
  const auto s = flush_batch(rig.platform, *rig.db, batch, 3, 3);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "disk full");
  // Unlike an empty batch, a failed one sends no event, so rows that were rolled back are not
  // announced.
  EXPECT_TRUE(rig.platform.events().empty());
  auto g = rig.db->lock();
  auto st = g.value()->prepare("SELECT COUNT(*) FROM files");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->get_i64(0).value(), 0) << "c.wav must not be written outside the transaction";
  EXPECT_TRUE(g.value()->autocommit());
}

TEST(BatchWriter, APoisonedLockFails) {
  Rig rig;
  rig.db->poison();
  std::vector<ScannedFile> batch{rig.record("/lib/A/a.wav")};
  const auto s = flush_batch(rig.platform, *rig.db, batch, 1, 1);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), kPoisoned);
  // An empty batch has no rows to write but still needs the lock, so it reports the same error as
  // a full one.
  std::vector<ScannedFile> empty;
  EXPECT_EQ(flush_batch(rig.platform, *rig.db, empty, 1, 1).error(), kPoisoned);
}

}  // namespace
}  // namespace tolvy::scan
