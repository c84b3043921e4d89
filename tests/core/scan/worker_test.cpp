// The scan worker end to end on generated folder trees of tiny WAV files and
// an in-memory library: the progress events, the unchanged-file skip, the
// category and tempo rules at their boundaries, cancelling, and the phases
// after the walk.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/levels.h"
#include "analysis/tempo.h"
#include "analysis/wav.h"
#include "drum_classifier/path.h"
#include "scan/worker.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::scan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test drives do_scan_inner through a ScanRig, which joins a temporary source folder, an
// in-memory library, a platform that records events, and a cancel flag. A test writes WAV files
// and seeds rows, scans, and then compares three results: the returned summary, the scan-progress
// payloads and the rows in the files table. Recorded events pile up across scans, so a test that
// looks at a second scan clears them first. The database helpers take the lock for one call and
// release it on return, so no test holds it while a scan runs.
constexpr std::uint32_t kTinyRate = 100;  // the rules allow any rate; small files keep the suite fast

// The fields stand in the order of the SELECT in ScanRig::row, which fills them by position;
// change both together. The optional ones stand for columns that may be NULL.
struct StoredRow {
  std::int64_t folder_id = 0;
  std::string category;
  std::optional<std::int64_t> classified_by;
  std::optional<double> bpm;
  std::optional<std::string> bpm_source;
  std::int64_t is_missing = 0;
  std::optional<double> duration;
};

// Members are initialised in the order they are declared, so dir must stay before root, and
// platform before app. The cancel flag goes to each scan and is not reset here: once set, it stops
// later scans of the same rig too.
struct ScanRig {
  test::TempDir dir;
  std::shared_ptr<AppDb> db = test::make_app_db();
  test::FakePlatform platform;
  App app{platform};
  std::string root = (dir / "Samples").string();
  std::int64_t folder_id = 0;
  std::atomic<bool> cancel{false};

  // The scan needs the source folder twice: as a directory on disk and as a folder row whose id
  // the scanned files refer to.
  ScanRig() {
    fs::create_directories(root);
    auto g = db->lock();
    folder_id = test::insert_folder(g.value().conn(), root);
  }

  std::string path(const std::string& rel) const { return root + "/" + rel; }

  // A silent mono file of `seconds` at the tiny rate.
  void wav(const std::string& rel, double seconds, std::optional<test::AcidFields> acid = {}) const {
    // Adding 0.5 rounds to the nearest sample: 7.99 s gives 799 and 0.1 s gives 10. Plain
    // truncation could lose a sample when the product lands just under a whole number, and the
    // rules tested here turn on exact durations.
    auto layout = test::pcm16(test::silence(static_cast<std::size_t>(seconds * kTinyRate + 0.5), 1), 1, kTinyRate);
    layout.acid = acid;
    test::write_wav(path(rel), layout);
  }

  // Only the area varies; folder id and root stay those of the source folder, which lets a test
  // scan a sub-folder or a path that does not exist.
  Result<ScanSummary> scan(const std::string& area, const ScanHooks* hooks = nullptr) {
    return do_scan_inner(ScanArea{folder_id, root, area}, app, *db, cancel, hooks);
  }
  Result<ScanSummary> scan() { return scan(root); }

  void exec(const std::string& sql) {
    auto g = db->lock();
    test::exec_sql(g.value().conn(), sql);
  }
  // The condition is pasted into the SQL as it stands, and the default "1" is true for each row,
  // so count() gives the size of the table.
  std::int64_t count(const std::string& where = "1") {
    auto g = db->lock();
    auto st = g.value()->prepare("SELECT COUNT(*) FROM files WHERE " + where);
    EXPECT_TRUE(st.ok());
    EXPECT_TRUE(st->step().value());
    return st->get_i64(0).value();
  }
  // A folder_id of 0 means the rig's own folder. The row is taken by value, so filling that in
  // does not touch the caller's copy.
  std::int64_t insert(test::FileRow r) {
    auto g = db->lock();
    if (r.folder_id == 0) r.folder_id = folder_id;
    return test::insert_file(g.value().conn(), r);
  }
  // Looks a row up by its stored path text, which for names that are not UTF-8 differs from the
  // path on disk. Gives nullopt if no row matches.
  std::optional<StoredRow> row(const std::string& p) {
    auto g = db->lock();
    auto st = g.value()->prepare(
        "SELECT folder_id, category, classified_by, bpm, bpm_source, is_missing, duration FROM files WHERE path = ?1");
    st->bind(1, p);
    if (!st->step().value()) return std::nullopt;
    return StoredRow{st->get_i64(0).value(),     st->get_text(1).value(),     st->get_opt_i64(2).value(),
                     st->get_opt_f64(3).value(), st->get_opt_text(4).value(), st->get_i64(5).value(),
                     st->get_opt_f64(6).value()};
  }
  // Keeps the order in which the events were sent and drops other event names; the raw event list
  // has to be checked to notice those.
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& e : platform.events())
      if (e.name == "scan-progress") out.push_back(json::parse(e.payload));
    return out;
  }
};

// ---- events --------------------------------------------------------------------

TEST(ScanWorker, OneProgressEventPerFiftyFilesAndAfterTheLast) {
  struct Row {
    int files;
    std::vector<std::uint64_t> scanned;
  };
  // The three cases are no files, an exact multiple and a remainder. With 50 files the batch event
  // is also the last one, so no empty event follows it; with no files nothing is sent.
  for (const Row& r : {Row{0, {}}, Row{50, {50}}, Row{120, {50, 100, 120}}}) {
    ScanRig rig;
    for (int i = 0; i < r.files; ++i) rig.wav("f" + std::to_string(i) + ".wav", 0.1);
    auto s = rig.scan();
    ASSERT_TRUE(s.ok()) << s.error();
    const auto events = rig.progress();
    ASSERT_EQ(events.size(), r.scanned.size()) << r.files << " files";
    std::size_t rows = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
      EXPECT_EQ(events[k]["scanned"], r.scanned[k]);
      EXPECT_EQ(events[k]["total"], r.files);
      // The scanned value is a running total, so a batch is the difference from the event before:
      // for 120 files 50, 50 and 120 - 100 = 20.
      const std::uint64_t in_batch = r.scanned[k] - (k == 0 ? 0 : r.scanned[k - 1]);
      EXPECT_EQ(events[k]["files"].size(), in_batch);
      rows += events[k]["files"].size();
    }
    EXPECT_EQ(rows, static_cast<std::size_t>(r.files));
    EXPECT_EQ(rig.count(), r.files);
    // Compares with the unfiltered event list, since progress() would hide an event of another
    // name.
    EXPECT_EQ(rig.platform.event_names().size(), events.size()) << "the worker sends scan-progress only";
  }
}

TEST(ScanWorker, ARescanOfUnchangedFilesDecodesNothingYetReportsProgress) {
  ScanRig rig;
  for (int i = 0; i < 60; ++i) rig.wav("f" + std::to_string(i) + ".wav", 0.1);
  ASSERT_TRUE(rig.scan().ok());
  // A decode would write the true duration back over this marker.
  rig.exec("UPDATE files SET duration = 99.0");
  // The files are still on disk, so the rescan must clear the flag on these three rows without
  // decoding them.
  rig.exec("UPDATE files SET is_missing = 1 WHERE name IN ('f1.wav', 'f2.wav', 'f3.wav')");
  rig.platform.clear_events();

  auto s = rig.scan();
  ASSERT_TRUE(s.ok()) << s.error();
  const auto events = rig.progress();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["scanned"], 50);
  EXPECT_EQ(events[1]["scanned"], 60);
  // The files list carries only rows written in that batch, so skipped files raise the scanned
  // value and leave the list empty.
  EXPECT_TRUE(events[0]["files"].empty());
  EXPECT_TRUE(events[1]["files"].empty());
  EXPECT_EQ(rig.count("duration = 99.0"), 60);
  EXPECT_EQ(s->restored, 3u);
  EXPECT_EQ(s->marked_missing, 0u);
  EXPECT_EQ(rig.count("is_missing = 1"), 0);
}

TEST(ScanWorker, AChangedFileIsAnalysedAgain) {
  ScanRig rig;
  rig.wav("a.wav", 0.1);
  ASSERT_TRUE(rig.scan().ok());
  // The audio grows from 10 to 50 samples, so the file differs in size even if both writes fall
  // within one tick of the file system's clock.
  rig.wav("a.wav", 0.5);  // another size
  rig.platform.clear_events();
  ASSERT_TRUE(rig.scan().ok());
  EXPECT_EQ(rig.row(rig.path("a.wav"))->duration, 0.5);
  EXPECT_EQ(rig.progress().at(0)["files"].size(), 1u);
}

// ---- category and tempo ----------------------------------------------------------

TEST(ScanWorker, CategoryAndTempoRules) {
  ScanRig rig;
  auto acid = [](float tempo, std::uint32_t flags = 0) {
    test::AcidFields a;
    a.tempo = tempo;
    a.flags = flags;
    return a;
  };
  struct Row {
    const char* name;
    const char* rel;
    double seconds;
    std::optional<test::AcidFields> acid;
    const char* category;
    std::optional<double> bpm;
    std::optional<std::string> source;
  };
  // The rows sit on both sides of each limit: a drum must be shorter than 8 s, so 799 samples
  // qualify and 800 do not, and an ACID tempo counts from 30 to 300 inclusive. The files are
  // silent, so a tempo can come only from the path or the ACID chunk. Kick 03 and Kick 04 carry
  // the same tag and differ in length alone: the first is a drum and gets no tempo, the second is
  // not and gets 120.
  const Row rows[] = {
      {"a drum under 8 s", "Kicks/Kick 01.wav", 7.99, {}, "bd", {}, {}},
      {"a drum of 8 s is none", "Kicks/Kick 02.wav", 8.0, {}, "none", {}, {}},
      {"a drum gets no tempo", "Kicks/Kick 03.wav", 1.0, acid(120), "bd", {}, {}},
      {"8 s may get a tempo", "Kicks/Kick 04.wav", 8.0, acid(120), "none", 120.0, "acid"},
      {"ACID 30 is used", "Tones/Tone a.wav", 1.0, acid(30.0f), "none", 30.0, "acid"},
      {"ACID 300 is used", "Tones/Tone b.wav", 1.0, acid(300.0f), "none", 300.0, "acid"},
      {"ACID 29.9 is not", "Tones/Tone c.wav", 1.0, acid(29.9f), "none", {}, {}},
      {"ACID 300.1 is not", "Tones/Tone d.wav", 1.0, acid(300.1f), "none", {}, {}},
      {"a one-shot ACID chunk is not", "Tones/Tone e.wav", 1.0, acid(120, 1), "none", {}, {}},
      {"the path beats ACID", "Loops/Funk Loop 124.wav", 1.0, acid(90), "none", 124.0, "path"},
  };
  for (const auto& r : rows) rig.wav(r.rel, r.seconds, r.acid);
  auto s = rig.scan();
  ASSERT_TRUE(s.ok()) << s.error();
  for (const auto& r : rows) {
    const auto row = rig.row(rig.path(r.rel));
    ASSERT_TRUE(row) << r.name;
    EXPECT_EQ(row->category, r.category) << r.name;
    // The version is stored for category "none" as well, so a file that was judged and found to be
    // no drum differs from one not yet classified.
    EXPECT_EQ(row->classified_by, drum_classifier::kClassifierVersion) << r.name;
    EXPECT_EQ(row->bpm, r.bpm) << r.name;
    EXPECT_EQ(row->bpm_source, r.source) << r.name;
  }
}

TEST(ScanWorker, AcidBeatsAudioAndAudioIsTheLastSource) {
  ScanRig rig;
  constexpr std::uint32_t kRate = 22050;
  auto layout = test::pcm16(test::clicks(120, 8.0, kRate, 1), 1, kRate);
  test::write_wav(rig.path("Grooves/Groove.wav"), layout);
  // What the estimator makes of the file as stored (16-bit samples).
  const auto decoded = analysis::load_wav(rig.path("Grooves/Groove.wav"));
  ASSERT_TRUE(decoded.ok());
  // The estimator gets the same samples, rate and length as the scan should give it, so the stored
  // tempo can be compared exactly below, not within a tolerance.
  const auto expected = analysis::estimate_tempo(decoded->samples, kRate, 8.0);
  ASSERT_TRUE(expected.has_value()) << "the fixture must be a loop the estimator recognises";

  test::AcidFields a;
  // The tag says 100 while the clicks run at 120, so the stored number shows which source won, as
  // well as the source name. The audio is the same in both files, and neither name holds a number
  // the path rule could use.
  a.tempo = 100.0f;
  layout.acid = a;
  test::write_wav(rig.path("Grooves/Groove tagged.wav"), layout);

  ASSERT_TRUE(rig.scan().ok());
  const auto audio = rig.row(rig.path("Grooves/Groove.wav"));
  EXPECT_EQ(audio->bpm_source, "audio");
  EXPECT_EQ(audio->bpm, expected);
  const auto tagged = rig.row(rig.path("Grooves/Groove tagged.wav"));
  EXPECT_EQ(tagged->bpm_source, "acid");
  EXPECT_EQ(tagged->bpm, 100.0);
}

TEST(ScanWorker, ASubFolderScanClassifiesAgainstTheSourceFolder) {
  ScanRig rig;
  // These two checks secure the premise: the name alone says nothing, and only the folder makes it
  // a snare.
  ASSERT_EQ(drum_classifier::classify_drum_path("01.wav"), drum_classifier::DrumCategory::none);
  ASSERT_EQ(drum_classifier::classify_drum_path("Snares/01.wav"), drum_classifier::DrumCategory::sd);
  rig.wav("Snares/01.wav", 0.5);
  // Relative to the area the path would be just "01.wav" and give "none"; the "sd" below needs the
  // path relative to the source folder.
  ASSERT_TRUE(rig.scan(rig.path("Snares")).ok());
  EXPECT_EQ(rig.row(rig.path("Snares/01.wav"))->category, "sd");
}

TEST(ScanWorker, UnreadableFilesWriteNoRowButCountAsFound) {
  ScanRig rig;
  test::write_file(rig.path("broken.wav"), "not a wav file");
  // The row exists beforehand and is marked missing, so the test can tell "found on disk" apart
  // from "decoded".
  rig.insert({.path = rig.path("broken.wav"), .is_missing = 1});
  rig.wav("good.wav", 0.1);
  auto s = rig.scan();
  ASSERT_TRUE(s.ok()) << s.error();
  const auto events = rig.progress();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["scanned"], 2);
  EXPECT_EQ(events[0]["total"], 2);
  // Both files count as scanned, but only good.wav yields a row to report.
  EXPECT_EQ(events[0]["files"].size(), 1u);
  // Reconciling asks whether the file is there, not whether it can be read, so the broken file
  // loses its missing mark.
  EXPECT_EQ(s->restored, 1u);
  EXPECT_EQ(rig.row(rig.path("broken.wav"))->is_missing, 0);
}

TEST(ScanWorker, NamesThatAreNotUtf8AreStoredReversiblyAndStillRead) {
  ScanRig rig;
  rig.wav("bad\xff.wav", 0.1);
  ASSERT_TRUE(rig.scan().ok());
  const auto row = rig.row(rig.path("bad\xef\x9f\xbf.wav"));  // 0xFF escaped as U+F7FF
  ASSERT_TRUE(row);
  // The duration is known only if the file was opened, which takes the raw byte 0xFF; the escaped
  // text names no file on disk.
  EXPECT_EQ(row->duration, 0.1);
}

// ---- after the walk ------------------------------------------------------------------

TEST(ScanWorker, CancelAfterTheFirstBatchKeepsItAndSkipsReconcileAndClassify) {
  ScanRig rig;
  for (int i = 0; i < 120; ++i) rig.wav("f" + std::to_string(i) + ".wav", 0.1);
  rig.wav("Old/x.wav", 0.1);
  rig.exec("INSERT INTO excluded_folders (path, excluded_at) VALUES ('" + rig.path("Old") + "', 1)");
  // Not on disk: a reconciliation would mark it missing, a classification would make it sd.
  rig.insert({.path = rig.path("Snares/Snare 1.wav"), .duration = 0.5, .category = "none"});
  // Anywhere in the library: the tempo passes clear it even after a cancel.
  rig.insert({.path = rig.path("Drums/Snare 2.wav"), .category = "sd", .bpm = 120.0, .bpm_source = "acid"});

  ScanHooks hooks;
  // The hook gets the running total after a batch, so the flag is set at a fixed point and the
  // test does not depend on timing.
  hooks.after_batch = [&](std::uint64_t scanned) {
    if (scanned == 50) rig.cancel.store(true);
  };
  auto s = rig.scan(rig.root, &hooks);
  // A cancelled scan is a success with a partial result, not an error.
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(rig.progress().size(), 1u);
  // Checks how many rows were kept, not which, because the order of the directory listing is not
  // fixed.
  EXPECT_EQ(rig.count("name LIKE 'f%'"), 50);
  EXPECT_EQ(s->marked_missing, 0u);
  EXPECT_EQ(s->restored, 0u);
  EXPECT_EQ(s->unreadable_areas, 0u);
  EXPECT_FALSE(s->failed);
  // The walk is complete before the first batch, so its count of skipped folders survives the
  // cancel.
  EXPECT_EQ(s->excluded_folders_skipped, 1u);
  const auto snare = rig.row(rig.path("Snares/Snare 1.wav"));
  EXPECT_EQ(snare->is_missing, 0);
  EXPECT_EQ(snare->category, "none");
  EXPECT_EQ(snare->classified_by, std::nullopt);
  EXPECT_EQ(rig.row(rig.path("Drums/Snare 2.wav"))->bpm, std::nullopt);
}

TEST(ScanWorker, ACancelBeforeTheFirstFileWritesNothing) {
  ScanRig rig;
  rig.wav("a.wav", 0.1);
  // Set before the scan starts, so not even a first batch is written; the result is still ok.
  rig.cancel.store(true);
  auto s = rig.scan();
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(rig.progress().empty());
  EXPECT_EQ(rig.count(), 0);
}

TEST(ScanWorker, AMissingAreaIsUnreadableButClassificationAndTempoPassesRun) {
  ScanRig rig;
  const std::string area = rig.path("Gone");
  // The row lies inside the missing area, under a folder name that makes it a snare, so one row
  // shows both that it is not marked missing and that it is classified.
  rig.insert({.path = area + "/Snares/Snare 1.wav", .duration = 0.5, .category = "none"});
  rig.insert({.path = rig.path("Drums/Kick.wav"), .category = "bd", .bpm = 120.0, .bpm_source = "path"});
  testing::internal::CaptureStderr();
  auto s = rig.scan(area);
  // Capturing ends before the first assertion, so a failed one cannot leave stderr redirected for
  // later tests.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->unreadable_areas, 1u);
  // An area that cannot be read proves nothing about its files. Marking them would flag a whole
  // library as missing when, say, a drive is unplugged.
  EXPECT_EQ(s->marked_missing, 0u);
  EXPECT_EQ(s->restored, 0u);
  EXPECT_NE(err.find("do_scan_inner: не удалось прочитать 1 путей в «" + area + "»"), std::string::npos) << err;
  const auto snare = rig.row(area + "/Snares/Snare 1.wav");
  EXPECT_EQ(snare->is_missing, 0);
  EXPECT_EQ(snare->category, "sd");
  // This row lies outside the scanned area: the tempo pass covers the whole library and clears the
  // tempo of a drum.
  EXPECT_EQ(rig.row(rig.path("Drums/Kick.wav"))->bpm, std::nullopt);
}

TEST(ScanWorker, AFolderWithoutWavFilesMarksItsRowsMissing) {
  ScanRig rig;
  // Makes the area readable but without a WAV file. Unlike an unreadable area, that is proof that
  // the files are gone.
  test::write_file(rig.path("readme.txt"), "hi");
  rig.insert({.path = rig.path("a.wav")});
  rig.insert({.path = rig.path("b.wav"), .is_missing = 1});
  rig.insert({.path = rig.root + "2/c.wav"});  // outside the area by its name alone
  auto s = rig.scan();
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(rig.progress().empty());
  // Only a.wav changes state; b.wav was already missing and is not counted again.
  EXPECT_EQ(s->marked_missing, 1u);
  EXPECT_EQ(rig.row(rig.path("a.wav"))->is_missing, 1);
  // The path starts with the same text as the area, "Samples", but continues as "Samples2", so the
  // area test must compare up to a separator.
  EXPECT_EQ(rig.row(rig.root + "2/c.wav")->is_missing, 0);
}

TEST(ScanWorker, AnAreaInsideAnExcludedFolderMarksNothing) {
  ScanRig rig;
  rig.wav("Old/Sub/a.wav", 0.1);
  rig.insert({.path = rig.path("Old/Sub/gone.wav")});
  rig.exec("INSERT INTO excluded_folders (path, excluded_at) VALUES ('" + rig.path("Old") + "', 1)");
  auto s = rig.scan(rig.path("Old/Sub"));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->excluded_folders_skipped, 1u);
  // The walk finds no files here because the area is excluded, not because they are gone, so even
  // a row whose file is not on disk keeps its state.
  EXPECT_EQ(s->marked_missing, 0u);
  EXPECT_EQ(rig.row(rig.path("Old/Sub/gone.wav"))->is_missing, 0);
  // Only the seeded row remains; a.wav exists on disk but gets no row.
  EXPECT_EQ(rig.count(), 1);
}

TEST(ScanWorker, RefusesAnEmptyAreaAndAPoisonedLock) {
  ScanRig rig;
  auto empty = rig.scan("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "The scan area path cannot be empty");
  // Comes after the check for the empty area, since from here on the lock error hides that
  // message.
  rig.db->poison();
  // The lock is taken before the area is looked at.
  for (const std::string& area : {rig.root, std::string()}) {
    auto poisoned = rig.scan(area);
    ASSERT_FALSE(poisoned.ok()) << "area '" << area << "'";
    EXPECT_EQ(poisoned.error(), kPoisoned) << "area '" << area << "'";
  }
}

TEST(ScanWorker, AFailingPreparatoryQueryWritesNothing) {
  ScanRig rig;
  rig.wav("a.wav", 0.1);
  // A size that is no integer cannot be read into the index.
  rig.insert({.path = rig.path("b.wav"), .file_size = {}, .file_mtime_ns = 5});
  auto s = rig.scan();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("file_size"), std::string::npos) << s.error();
  // The one row is the seeded b.wav. The index is read before any batch, so a.wav was not stored
  // and no event was sent.
  EXPECT_EQ(rig.count(), 1);
  EXPECT_TRUE(rig.platform.events().empty());
}

}  // namespace
}  // namespace tolvy::scan
