// The two tempo jobs end to end: the area estimation started by its command
// and the ACID back-fill started at start-up, over a real library connection
// and real WAV files, observed through the events they send.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/tempo.h"
#include "db/migrate.h"
#include "jobs/acid_backfill.h"
#include "jobs/batch_write.h"
#include "jobs/tempo_area.h"
#include "records/json.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/sql_rows.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::jobs {
namespace {

using test::Rows;
using test::rows;

// A platform that lets a test act at the moment an event goes out (on the
// job's thread, without the library lock) and knows when every emit call has
// returned, so that a test never ends under a job thread still inside one.
class HookPlatform : public test::FakePlatform {
 public:
  // Set this before the job starts: the job's thread reads it without synchronisation. It runs
  // before the base class gets the event, so whatever a hook stores is in place before the event
  // is recorded.
  std::function<void(const std::string& name, const std::string& payload)> on_emit;

  void emit(const std::string& event, const std::string& payload_json) override {
    if (on_emit) on_emit(event, payload_json);
    test::FakePlatform::emit(event, payload_json);
    // Counted last, after the base class call, so the count can lag behind the recorded events but
    // not run ahead of them. settle() relies on that.
    returned_.fetch_add(1);
  }
  // Waits until every recorded emit call has returned.
  void settle() const {
    while (returned_.load() < events().size()) std::this_thread::yield();
  }

 private:
  // Atomic because the job's thread raises it while the test's thread polls it in settle().
  std::atomic<std::size_t> returned_{0};
};

constexpr std::uint32_t kRate = 22050;
// Serves both as the length of the written loops and as the default duration of a row, so that row
// and file agree.
constexpr double kLoopSeconds = 2.0;

// One library with its folder, platform and app for a single test. Member order matters: `app` is
// built on `platform`, and `root` is read from `dir`, so each must be declared after what it uses.
struct Job {
  test::TempDir dir;
  HookPlatform platform;
  App app{platform};
  std::shared_ptr<AppDb> db = test::make_app_db();
  std::shared_ptr<ScanState> scan = std::make_shared<ScanState>();
  std::string root = dir.str();

  // The job threads are handed the App rather than the connection, so the library and the scan
  // state must be registered in it before a job starts. The folder gets id 1 because add_row
  // writes that folder_id.
  Job() {
    (void)app.state.manage(db);
    (void)app.state.manage(scan);
    exec("INSERT INTO folders (id, path, added_at) VALUES (1, '" + root + "', 0)");
  }
  // The done event can wake the test while the job's thread is still inside emit. This body runs
  // before any member is destroyed, so that thread finds the platform intact.
  ~Job() { platform.settle(); }

  // Takes the library lock itself, so a caller must not hold it already; a hook may call it
  // because events go out without the lock. A failed ASSERT leaves only this helper, and the test
  // goes on with the failure recorded.
  void exec(const std::string& sql) {
    auto g = db->lock();
    ASSERT_TRUE(g.ok());
    auto s = g->conn().execute_batch(sql);
    ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void. The lock is held
  // until the rows have been copied out.
  Rows query(const std::string& sql) {
    auto g = db->lock();
    EXPECT_TRUE(g.ok());
    return rows(g->conn(), sql);
  }
  std::int64_t version() {
    auto g = db->lock();
    return db::read_user_version(g->conn()).value();
  }

  // A row of `files`; its path lies under the source folder.
  void add_row(std::int64_t id, const std::string& rel, double duration = kLoopSeconds,
               const std::string& category = "none", const std::string& bpm = "NULL",
               const std::string& source = "NULL", int missing = 0) {
    // The values are pasted in as SQL text: `bpm` must be a number or NULL, `source` is quoted
    // unless it is NULL, and a path with an apostrophe would break the statement. No file is
    // written, so a row added without write_loop stands for a file gone from disk.
    exec("INSERT INTO files (id, folder_id, path, name, duration, category, is_missing, date_added, bpm, bpm_source) "
         "VALUES (" + std::to_string(id) + ", 1, '" + root + "/" + rel + "', 'x.wav', " + std::to_string(duration) +
         ", '" + category + "', " + std::to_string(missing) + ", 0, " + bpm + ", " + (source == "NULL" ? source : "'" + source + "'") + ")");
  }
  // A loop of clicks on every beat that the estimation recognises.
  void write_loop(const std::string& rel, double bpm = 120) {
    test::write_wav(dir / rel, test::pcm16(test::clicks(bpm, kLoopSeconds, kRate, 1), 1, kRate));
  }

  std::vector<test::RecordedEvent> events() const { return platform.events(); }
};

// Payloads are compared as whole strings, so the order of the fields and the absence of spaces are
// part of what the tests fix.
std::string progress(std::uint64_t p, std::uint64_t t, std::uint64_t u) {
  return "{\"processed\":" + std::to_string(p) + ",\"total\":" + std::to_string(t) + ",\"updated\":" +
         std::to_string(u) + "}";
}
// Describes the end of either job: the area job and the ACID back-fill send the same fields.
std::string summary(std::uint64_t p, std::uint64_t t, std::uint64_t u, bool cancelled) {
  return "{\"processed\":" + std::to_string(p) + ",\"total\":" + std::to_string(t) + ",\"updated\":" +
         std::to_string(u) + ",\"cancelled\":" + (cancelled ? "true" : "false") + "}";
}

// Joins name and payload with a space, so a single comparison checks which events went out, in
// which order and with which numbers.
Rows names_and_payloads(const std::vector<test::RecordedEvent>& events) {
  Rows out;
  for (const auto& e : events) out.push_back(e.name + " " + e.payload);
  return out;
}

// `where` is pasted in as SQL; its default "1" is true for every row.
std::uint64_t audio_rows(Job& j, const std::string& where = "1") {
  return std::stoull(j.query("SELECT COUNT(*) FROM files WHERE bpm_source = 'audio' AND " + where).at(0));
}

// `count` candidates with ids 1..count; every `loop_every`-th is a real loop
// file, the others are rows whose files are gone from disk.
void add_candidates(Job& j, int count, int loop_every) {
  // With 120 and 10, files exist for ids 10, 20, ... 120, which makes 12 loops and 108 rows
  // without a file.
  for (int i = 1; i <= count; ++i) {
    const std::string rel = "area/c" + std::to_string(i) + ".wav";
    if (i % loop_every == 0) j.write_loop(rel);
    j.add_row(i, rel);
  }
}

// Starts the area job through its command and waits for its done event;
// records whether `running` was already released when "tempo-done" went out.
bool run_area_job(Job& j, const std::string& root, bool* running_at_done = nullptr) {
  auto before = j.platform.on_emit;
  // Wraps the test's own hook instead of replacing it, and runs that one first. `before` is copied
  // into the lambda, while `running_at_done` must point to a variable that outlives the job's emit
  // calls.
  j.platform.on_emit = [&j, before, running_at_done](const std::string& name, const std::string& payload) {
    if (before) before(name, payload);
    if (name == kTempoDoneEvent && running_at_done) *running_at_done = j.scan->running->load();
  };
  auto s = commands::estimate_tempo_area(root, j.app, *j.scan, j.app.arrive());
  EXPECT_TRUE(s.ok()) << s.error();
  return j.platform.wait_for(kTempoDoneEvent);
}

// --- The area job

TEST(TempoAreaJob, CandidateCountsShapeTheEvents) {
  // A progress event goes out after each 50 candidates and carries the full total. 49 candidates
  // therefore give only the done event, while exactly 50 give one progress event and then the done
  // event.
  struct Case {
    const char* name;
    int candidates;
    std::vector<std::uint64_t> progress_at;
  };
  const Case cases[] = {
      {"120 candidates", 120, {50, 100}},
      {"49 candidates", 49, {}},
      {"50 candidates", 50, {50}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Job j;
    add_candidates(j, k.candidates, 10);
    // Starts as true so that the check at the end also fails if the hook never ran.
    bool running_at_done = true;
    ASSERT_TRUE(run_area_job(j, j.root + "/area", &running_at_done));

    const std::uint64_t total = static_cast<std::uint64_t>(k.candidates);
    Rows expected;
    // The expected `updated` is counted from the finished library: candidates are taken in id
    // order, so at p = 50 the written loops are ids 10 to 50, five of them, and at p = 100 there
    // are ten.
    for (const std::uint64_t p : k.progress_at)
      expected.push_back(std::string(kTempoProgressEvent) + " " +
                         progress(p, total, audio_rows(j, "id <= " + std::to_string(p))));
    expected.push_back(std::string(kTempoDoneEvent) + " " + summary(total, total, audio_rows(j), false));
    EXPECT_EQ(names_and_payloads(j.events()), expected);
    // Every real loop got its tempo; the vanished files got nothing.
    EXPECT_EQ(audio_rows(j), total / 10);
    // Only ids divisible by 10 have a file, so a tempo on any other id would have been made up.
    EXPECT_EQ(j.query("SELECT COUNT(*) FROM files WHERE bpm IS NOT NULL AND id % 10 != 0"), Rows{"0"});
    EXPECT_FALSE(running_at_done);
  }
}

// Each row either must keep its tempo or must lose it for a different reason, so the final SELECT
// tells the reset and the later passes apart. Ids 1, 2 and 14 start with a tempo and end without
// one.
TEST(TempoAreaJob, NoCandidatesStillResetsRunsThePassesAndFoldsOctaves) {
  Job j;
  // In the area but no candidates: too short, a drum one-shot, missing, a
  // tempo set by hand, a tempo-exempt category, no duration.
  j.add_row(1, "area/short.wav", 1.2, "none", "100", "audio");
  // This tempo comes from 'acid', so the reset of audio tempos does not explain its loss; the
  // row's absence from the final SELECT shows that a drum one-shot loses it too.
  j.add_row(2, "area/snare.wav", 2.0, "sd", "100", "acid");
  j.add_row(3, "area/gone.wav", 2.0, "none", "NULL", "NULL", 1);
  j.add_row(4, "area/mine.wav", 2.0, "none", "93", "manual");
  j.add_row(5, "area/pad.wav", 2.0, "pad");
  // Inserted by hand because add_row always writes a duration, and here the column must stay
  // unset.
  j.exec("INSERT INTO files (id, folder_id, path, name, date_added) VALUES (6, 1, '" + j.root + "/area/n.wav', 'n', 0)");
  // Outside the area: an audio tempo in a drum-and-bass folder, and a pack
  // whose running number was taken for a tempo.
  j.add_row(7, "DnB Loops/a.wav", 2.0, "none", "87", "audio");
  // Rows 11 to 14 are "Hit 1" to "Hit 4". Only the last has a tempo, 4, which is just its number
  // in the pack, and it must be gone at the end although the pack lies outside the area.
  for (int i = 1; i <= 4; ++i)
    j.add_row(10 + i, "Kit/Hit " + std::to_string(i) + ".wav", 0.5, "none", i == 4 ? "4" : "NULL",
              i == 4 ? "path" : "NULL");
  // The file exists and holds a recognisable loop, so what keeps this row out is its duration of
  // 1.2, not an unreadable file.
  j.write_loop("area/short.wav");

  ASSERT_TRUE(run_area_job(j, j.root + "/area/"));  // a trailing separator names the same area
  // With nothing to estimate, the done event still goes out, with zeros and no progress event
  // before it.
  EXPECT_EQ(names_and_payloads(j.events()), Rows{std::string(kTempoDoneEvent) + " " + summary(0, 0, 0, false)});
  // Id 7 goes from 87 to 174, twice its value, although it lies outside the chosen area: the
  // octave pass covers the whole library.
  EXPECT_EQ(j.query("SELECT id, bpm, bpm_source FROM files WHERE bpm IS NOT NULL ORDER BY id"),
            (Rows{
                "4|93.0|manual",  // kept
                "7|174.0|audio",  // folded toward the genre's tempo by the octave pass
            }));
}

TEST(TempoAreaJob, ACancelWritesWhatWasFoundAndStillFoldsOctaves) {
  // Through the command: a cancel seen at the first batch point.
  {
    Job j;
    add_candidates(j, 120, 10);
    // The hook runs on the job's thread inside the emit call, so the flag is set before the job
    // can take candidate 51. That makes the count of exactly 50 repeatable.
    j.platform.on_emit = [&j](const std::string& name, const std::string&) {
      if (name == kTempoProgressEvent) j.scan->cancel->store(true);
    };
    ASSERT_TRUE(run_area_job(j, j.root + "/area"));
    const auto u = audio_rows(j);
    EXPECT_EQ(u, 5u);
    EXPECT_EQ(names_and_payloads(j.events()),
              (Rows{std::string(kTempoProgressEvent) + " " + progress(50, 120, 5),
                    std::string(kTempoDoneEvent) + " " + summary(50, 120, 5, true)}));
  }
  // Part-way through a batch: the tempos found since the last batch point are
  // still written.
  Job j;
  add_candidates(j, 120, 10);
  // The worker is called directly on the test's thread with a flag of its own, so the summary can
  // be read as soon as the call returns.
  std::atomic<bool> cancel{false};
  TempoAreaHooks hooks;
  hooks.after_candidate = [&cancel](std::uint64_t processed) {
    // 72 lies between two batch points. Ids 10 to 50 were written at 50, while the tempos of 60
    // and 70 are still waiting in memory when the cancel comes, so the expected count is 5 + 2 =
    // 7.
    if (processed == 72) cancel.store(true);
  };
  TempoJobSummary s;
  estimate_tempo_area_worker(j.root + "/area", j.app, cancel, s, &hooks);
  EXPECT_EQ(s.processed, 72u);
  EXPECT_EQ(s.total, 120u);
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(s.updated, 7u);
  EXPECT_EQ(j.query("SELECT id FROM files WHERE bpm_source = 'audio' ORDER BY id"),
            (Rows{"10", "20", "30", "40", "50", "60", "70"}));
}

TEST(TempoAreaJob, ATempoSetByHandMeanwhileIsNeitherOverwrittenNorCounted) {
  Job j;
  add_candidates(j, 120, 10);
  // After the first batch, the user sets tempos on a loop still to come and
  // deletes another.
  j.platform.on_emit = [&j](const std::string& name, const std::string& payload) {
    // Comparing the payload too makes the edits happen once, at 50 processed and not again at 100.
    // Both edited ids are loops that the job has not reached yet.
    if (name == kTempoProgressEvent && payload == progress(50, 120, 5)) {
      j.exec("UPDATE files SET bpm = 111, bpm_source = 'manual' WHERE id = 60");
      j.exec("DELETE FROM files WHERE id = 70");
    }
  };
  ASSERT_TRUE(run_area_job(j, j.root + "/area"));
  EXPECT_EQ(j.query("SELECT bpm, bpm_source FROM files WHERE id = 60"), Rows{"111.0|manual"});
  // Twelve loops, less the one with a manual tempo and the deleted one. Both still count as
  // processed, so the summary says 120 of 120 with 10 updated.
  EXPECT_EQ(audio_rows(j), 10u);
  EXPECT_EQ(j.events().back().payload, summary(120, 120, 10, false));
}

// Row 1 gets a fresh 120 from its file. Row 2 loses its 78 in the reset and, with its file gone,
// gets nothing back. Row 3 lies outside the area and keeps its 79.
TEST(TempoAreaJob, EarlierAudioTemposOfTheAreaAreEstimatedAfresh) {
  Job j;
  j.write_loop("area/a.wav", 120);
  j.add_row(1, "area/a.wav", kLoopSeconds, "none", "77", "audio");
  j.add_row(2, "area/gone.wav", kLoopSeconds, "none", "78", "audio");
  j.add_row(3, "elsewhere/b.wav", kLoopSeconds, "none", "79", "audio");
  ASSERT_TRUE(run_area_job(j, j.root + "/area"));
  // Both rows in the area become candidates once their audio tempos are reset, which gives a total
  // of 2, but only the one with a file is updated.
  EXPECT_EQ(j.events().back().payload, summary(2, 2, 1, false));
  EXPECT_EQ(j.query("SELECT id, bpm, bpm_source FROM files ORDER BY id"),
            (Rows{"1|120.0|audio", "2|NULL|NULL", "3|79.0|audio"}));
}

TEST(TempoAreaJob, AFailedPreparationChangesNothingAndReportsBeforeDone) {
  Job j;
  j.add_row(1, "area/old.wav", kLoopSeconds, "none", "100", "audio");
  // The same pack as in the test without candidates, where its tempo of 4 is cleared. Here the
  // trigger turns that clearing into an error.
  for (int i = 1; i <= 4; ++i)
    j.add_row(10 + i, "Kit/Hit " + std::to_string(i) + ".wav", 0.5, "none", i == 4 ? "4" : "NULL",
              i == 4 ? "path" : "NULL");
  // The path re-check cannot clear the pack's running number.
  j.exec("CREATE TRIGGER keep BEFORE UPDATE OF bpm ON files WHEN OLD.bpm_source = 'path' "
         "BEGIN SELECT RAISE(ABORT, 'path tempos are kept'); END");
  bool running_at_done = true;
  ASSERT_TRUE(run_area_job(j, j.root + "/area", &running_at_done));
  // The error payload is a JSON string, hence the inner quotes. The done event follows with zeros:
  // although resetting id 1 would have made it a candidate, none was counted.
  EXPECT_EQ(names_and_payloads(j.events()),
            (Rows{std::string(kTempoErrorEvent) + " \"path tempos are kept\"",
                  std::string(kTempoDoneEvent) + " " + summary(0, 0, 0, false)}));
  // The reset of the area's audio tempos went back with the failed pass.
  EXPECT_EQ(j.query("SELECT bpm, bpm_source FROM files WHERE id = 1"), Rows{"100.0|audio"});
  EXPECT_FALSE(running_at_done);
}

TEST(TempoAreaJob, APoisonedLockIsReportedBeforeDone) {
  Job j;
  // From here on the helpers that take the lock cannot be used, so the outcome is checked through
  // the events alone.
  j.db->poison();
  ASSERT_TRUE(run_area_job(j, j.root));
  EXPECT_EQ(names_and_payloads(j.events()),
            (Rows{std::string(kTempoErrorEvent) + " \"poisoned lock: another task failed inside\"",
                  std::string(kTempoDoneEvent) + " " + summary(0, 0, 0, false)}));
}

TEST(TempoAreaJob, ABusySlotRefusesAndStartsNothing) {
  Job j;
  // The slot is taken by hand, as if another scan were running with a cancel already requested.
  j.scan->running->store(true);
  j.scan->cancel->store(true);
  auto s = commands::estimate_tempo_area(j.root, j.app, *j.scan, j.app.arrive());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "A scan is already running");
  // A refused start must leave the flag alone. Clearing it would take back the cancel meant for
  // the scan that holds the slot.
  EXPECT_TRUE(j.scan->cancel->load());
  EXPECT_TRUE(j.events().empty());
}

TEST(TempoAreaJob, AThreadThatEndsAbnormallyStillReportsAndFreesTheSlot) {
  Job j;
  add_candidates(j, 60, 10);
  TempoAreaHooks hooks;
  // Throws after the batch point at 50 and before the loop at 60, so the five tempos already
  // written are all there is to report.
  hooks.after_candidate = [](std::uint64_t processed) {
    if (processed == 55) throw std::runtime_error("disk on fire");
  };
  // The test calls the thread's main function directly, so it must claim the slot itself first.
  // The guard passed in then releases it.
  j.scan->running->store(true);
  bool running_at_done = true;
  j.platform.on_emit = [&](const std::string& name, const std::string&) {
    if (name == kTempoDoneEvent) running_at_done = j.scan->running->load();
  };
  tempo_thread_main(j.root + "/area", j.app, RunningGuard(j.scan->running), *j.scan->cancel, &hooks);
  // The done event still carries 55 processed and 5 updated, the counts reached before the
  // exception. `cancelled` stays false, since a failure is not a cancel.
  EXPECT_EQ(names_and_payloads(j.events()),
            (Rows{std::string(kTempoProgressEvent) + " " + progress(50, 60, 5),
                  std::string(kTempoErrorEvent) + " \"The tempo estimation stopped unexpectedly: disk on fire\"",
                  std::string(kTempoDoneEvent) + " " + summary(55, 60, 5, false)}));
  EXPECT_FALSE(running_at_done);
  EXPECT_FALSE(j.scan->running->load());
}

// --- The batch writes

TEST(TempoBatchWrites, WriteOnlyWhereTheRowStillAllowsIt) {
  // The two writers differ in one case: a tempo from the file's ACID data may replace an audio
  // estimate, while an audio estimate is written only where there is no tempo at all.
  struct Case {
    const char* name;
    const char* bpm;
    const char* source;
    bool audio_writes;
    bool acid_writes;
  };
  const Case cases[] = {
      {"no tempo", "NULL", "NULL", true, true},
      {"audio tempo", "100", "'audio'", false, true},
      {"acid tempo", "100", "'acid'", false, false},
      {"path tempo", "100", "'path'", false, false},
      {"manual tempo", "100", "'manual'", false, false},
  };
  for (const bool acid : {false, true}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (acid ? ", acid write" : ", audio write"));
      // A new library for every case and writer, so no earlier write can decide the next outcome.
      auto c = test::open_memory_library();
      ASSERT_TRUE(c.execute_batch("INSERT INTO folders (id, path, added_at) VALUES (1, '/s', 0);"
                                  "INSERT INTO files (id, folder_id, path, name, date_added, bpm, bpm_source) "
                                  "VALUES (1, 1, '/s/a.wav', 'a.wav', 0, " +
                                  std::string(k.bpm) + ", " + k.source + ")")
                      .ok());
      // The second entry stands for a row deleted while the job ran. It must neither fail the
      // batch nor be counted, so the result is at most 1.
      const std::vector<BpmEntry> entries = {{1, 123.5}, {2, 99.0}};  // id 2 has no row
      auto n = acid ? write_acid_bpm_batch(c, entries) : write_audio_bpm_batch(c, entries);
      ASSERT_TRUE(n.ok()) << n.error();
      const bool writes = acid ? k.acid_writes : k.audio_writes;
      EXPECT_EQ(n.value(), writes ? 1u : 0u);
      const std::string after = rows(c, "SELECT bpm, bpm_source FROM files").at(0);
      const std::string written = std::string("123.5|") + (acid ? "acid" : "audio");
      if (writes) {
        EXPECT_EQ(after, written);
      } else {
        // Rebuilds the untouched row as the query prints it: "100" and "'audio'" become
        // "100.0|audio" once the SQL quotes are cut off. The "no tempo" case does not get here,
        // because both writers fill it; cutting its unquoted NULL would give nonsense.
        EXPECT_EQ(after, std::string(k.bpm) + ".0|" + std::string(k.source).substr(1, std::string(k.source).size() - 2));
      }
    }
  }
}

TEST(TempoBatchWrites, AFailingBatchIsDroppedWholeAndReported) {
  auto db = test::make_app_db();
  {
    auto g = db->lock();
    ASSERT_TRUE(g->conn()
                    .execute_batch("INSERT INTO folders (id, path, added_at) VALUES (1, '/s', 0);"
                                   "INSERT INTO files (id, folder_id, path, name, date_added) VALUES "
                                   "(1, 1, '/s/a.wav', 'a', 0), (2, 1, '/s/b.wav', 'b', 0);"
                                   "CREATE TRIGGER no_b BEFORE UPDATE ON files WHEN OLD.id = 2 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                    .ok());
  }
  // Id 1 could be written on its own, and the trigger refuses only id 2. Finding no tempo on
  // either row shows that the whole batch is undone.
  BpmBatch batch = {{1, 120.0}, {2, 121.0}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_batch_write(*db, batch, "estimate_tempo_area", write_audio_bpm_batch), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "estimate_tempo_area: ошибка записи пакета: refused\n");
  // The batch is emptied after a failure as well, so the next batch does not carry the refused
  // entries along.
  EXPECT_TRUE(batch.empty());
  auto g = db->lock();
  EXPECT_EQ(rows(g->conn(), "SELECT COUNT(*) FROM files WHERE bpm IS NOT NULL"), Rows{"0"});
  // The guard lives until the end of the test, so it has to let go here: run_batch_write below
  // needs the same lock.
  g->unlock();

  db->poison();
  // Filled again because the failed call emptied it. This time the error comes from taking the
  // lock, before any SQL runs, and the entries are dropped all the same.
  batch = {{1, 120.0}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_batch_write(*db, batch, "acid_bpm_backfill", write_acid_bpm_batch), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "acid_bpm_backfill: соединение занято: poisoned lock: another task failed inside\n");
  EXPECT_TRUE(batch.empty());
}

// --- The ACID back-fill

void write_acid_wav(Job& j, const std::string& rel, float tempo, std::uint32_t flags = 0) {
  // The samples are silent, so a tempo found for such a file can only come from its ACID fields.
  test::WavLayout layout = test::pcm16(test::silence(64, 1), 1, kRate);
  test::AcidFields acid;
  acid.tempo = tempo;
  acid.flags = flags;
  layout.acid = acid;
  test::write_wav(j.dir / rel, layout);
}

TEST(AcidBackfill, ALibraryAt12IsClaimedAndFilledInBatchesOf200) {
  Job j;
  // 450 candidates: every third has a file with a usable ACID tempo.
  for (int i = 1; i <= 450; ++i) {
    // 150 of the 450 rows have a file. Its tempo runs from 100 to 106 with i % 7, so a tempo
    // written to the wrong row is likely to show.
    const std::string rel = "acid/f" + std::to_string(i) + ".wav";
    if (i % 3 == 0) write_acid_wav(j, rel, 100.0f + static_cast<float>(i % 7));
    // Every 30th row starts with an audio tempo of 64. These ids are divisible by 3 as well, so
    // each has a file whose ACID tempo can replace it.
    j.add_row(i, rel, 2.0, "none", i % 30 == 0 ? "64" : "NULL", i % 30 == 0 ? "audio" : "NULL");
  }
  // Never candidates, although their files carry ACID tempos.
  const std::pair<int, std::string> others[] = {{501, "path"}, {502, "manual"}, {503, "acid"}};
  // The files say 140 and the rows say 80, so a row wrongly taken as a candidate would show up as
  // 140.
  for (const auto& [id, source] : others) {
    write_acid_wav(j, "acid/o" + std::to_string(id) + ".wav", 140.0f);
    j.add_row(id, "acid/o" + std::to_string(id) + ".wav", 2.0, "none", "80", source);
  }
  write_acid_wav(j, "acid/missing.wav", 140.0f);
  j.add_row(504, "acid/missing.wav", 2.0, "none", "NULL", "NULL", 1);

  // Filled on the job's thread and read by the test only after the done event. Each entry is the
  // library's version at the moment a progress event goes out.
  std::vector<std::int64_t> versions_at_progress;
  j.platform.on_emit = [&](const std::string& name, const std::string&) {
    if (name == kAcidBackfillProgressEvent) versions_at_progress.push_back(j.version());
  };
  jobs::spawn_acid_bpm_backfill(j.app);
  ASSERT_TRUE(j.platform.wait_for(kAcidBackfillDoneEvent));

  // One event at the start, one after each 200 files and one for the last 50. With every third
  // file usable, `updated` is 200 / 3 = 66, then 133, then 150.
  EXPECT_EQ(names_and_payloads(j.events()),
            (Rows{std::string(kAcidBackfillProgressEvent) + " " + progress(0, 450, 0),
                  std::string(kAcidBackfillProgressEvent) + " " + progress(200, 450, 66),
                  std::string(kAcidBackfillProgressEvent) + " " + progress(400, 450, 133),
                  std::string(kAcidBackfillProgressEvent) + " " + progress(450, 450, 150),
                  std::string(kAcidBackfillDoneEvent) + " " + summary(450, 450, 150, false)}));
  // Already 13 at the first event: the library is claimed before the first file is read, not once
  // the work is done.
  EXPECT_EQ(versions_at_progress, (std::vector<std::int64_t>{13, 13, 13, 13}));
  EXPECT_EQ(j.query("SELECT COUNT(*) FROM files WHERE bpm_source = 'acid' AND id <= 450"), Rows{"150"});
  // An audio tempo gave way to the file's ACID tempo.
  EXPECT_EQ(j.query("SELECT bpm, bpm_source FROM files WHERE id = 30"), Rows{"102.0|acid"});
  EXPECT_EQ(j.query("SELECT id, bpm, bpm_source FROM files WHERE id > 500 ORDER BY id"),
            (Rows{"501|80.0|path", "502|80.0|manual", "503|80.0|acid", "504|NULL|NULL"}));
  EXPECT_FALSE(j.scan->running->load());
}

// Version 12 with a free slot is the one combination that claims the library. A busy slot must
// leave the 12 in place, because a 13 would keep the next start from trying again.
TEST(AcidBackfill, RunsOncePerLibraryAndOnlyWithTheSlot) {
  struct Case {
    const char* name;
    std::int64_t version;
    bool slot_busy;
    bool has_candidate;
    std::int64_t version_after;
  };
  const Case cases[] = {
      {"empty library at 12: claims 13 and sends nothing", 12, false, false, 13},
      {"library at 15: nothing", 15, false, true, 15},
      {"library at 13: nothing", 13, false, true, 13},
      {"slot taken: nothing, tried again next start", 12, true, true, 12},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Job j;
    {
      // The block releases the lock before add_row, the job and version() need it.
      auto g = j.db->lock();
      ASSERT_TRUE(db::write_user_version(g->conn(), k.version).ok());
    }
    if (k.has_candidate) {
      write_acid_wav(j, "a.wav", 120.0f);
      j.add_row(1, "a.wav");
    }
    j.scan->running->store(k.slot_busy);
    // A cancel flag left set does not stop the claim: the empty library still goes from 12 to 13.
    j.scan->cancel->store(true);
    testing::internal::CaptureStderr();
    // Called directly rather than spawned, so it has finished when the checks run; with no event
    // to wait for, a spawned thread would give no sign of its end.
    acid_backfill_thread_main(j.app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(j.events().empty());
    EXPECT_EQ(j.version(), k.version_after);
    // A slot held by someone else must still be held afterwards, and one that was free must be
    // free again.
    EXPECT_EQ(j.scan->running->load(), k.slot_busy);
    if (k.has_candidate) {
      // The file offers 120, so a row still at NULL shows that the job left it alone.
      EXPECT_EQ(j.query("SELECT bpm FROM files"), Rows{"NULL"});
    }
  }
}

TEST(AcidBackfill, APoisonedLockClaimsNothing) {
  Job j;
  j.db->poison();
  std::atomic<bool> cancel{false};
  testing::internal::CaptureStderr();
  jobs::AcidBackfillRun run;
  // An empty result means that no run took place, unlike a cancelled run, which returns a summary.
  // The version cannot be read back here, since that needs the poisoned lock.
  EXPECT_FALSE(acid_bpm_backfill(*j.db, cancel, j.app, run).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(j.events().empty());
}

TEST(AcidBackfill, ACancelBeforeTheFirstFileStillReportsTheRun) {
  Job j;
  for (int i = 1; i <= 5; ++i) {
    write_acid_wav(j, "f" + std::to_string(i) + ".wav", 100.0f + static_cast<float>(i));
    j.add_row(i, "f" + std::to_string(i) + ".wav");
  }
  // Set before the call, so the job meets the cancel before it reads any of the five files.
  std::atomic<bool> cancel{true};
  jobs::AcidBackfillRun run;
  auto s = acid_bpm_backfill(*j.db, cancel, j.app, run);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(util::to_json(*s), summary(0, 5, 0, true));
  // The two equal events are the one at the start and the closing one. The closing event goes out
  // even though nothing was processed.
  EXPECT_EQ(names_and_payloads(j.events()),
            (Rows{std::string(kAcidBackfillProgressEvent) + " " + progress(0, 5, 0),
                  std::string(kAcidBackfillProgressEvent) + " " + progress(0, 5, 0)}));
  // A cancelled run keeps its claim. At 13 the next start does nothing, so the five files are not
  // tried again by this job.
  EXPECT_EQ(j.version(), 13);
}

}  // namespace
}  // namespace tolvy::jobs
