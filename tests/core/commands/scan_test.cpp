// The scan commands and the bodies of their threads: validation order and
// texts, the job slot, the events of a scan thread (running released before
// "scan-done"), a full rescan with a failing folder, and a worker that ends by
// an exception.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/scan.h"
#include "scan/scan_thread.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Notes whether the job slot was still taken when "scan-done" went out.
class SlotWatchingPlatform : public test::FakePlatform {
 public:
  // Null until the Rig constructor shares the flag of its ScanState; while it is null, emit only
  // forwards the event.
  std::shared_ptr<std::atomic<bool>> running;
  // -1 means that no "scan-done" was sampled yet, 0 that the slot was free at that moment, 1 that
  // it was still taken. It is atomic because emit runs on the scan thread while the test reads it
  // on its own.
  std::atomic<int> running_at_done{-1};
  void emit(const std::string& event, const std::string& payload) override {
    // Sampled before the base class gets the event, so a test that has seen "scan-done" recorded
    // also finds this value stored.
    if (event == "scan-done" && running) running_at_done.store(running->load() ? 1 : 0);
    FakePlatform::emit(event, payload);
  }
};

// Everything a scan thread may still touch lives until the process ends:
// the threads are detached and are never joined.
struct Rig {
  test::TempDir dir;
  // Must stand before app: members are initialised in declaration order and app is built from
  // platform.
  SlotWatchingPlatform platform;
  App app{platform};
  std::shared_ptr<AppDb> db = test::make_app_db();
  std::shared_ptr<ScanState> state = std::make_shared<ScanState>();

  Rig() {
    // Both pointers share one flag, so the platform sees the same slot that the commands take and
    // release.
    platform.running = state->running;
    (void)app.state.manage(db);
    (void)app.state.manage(state);
  }
  // Writes only the row and returns its id; the directory need not exist on disk. The lock ends
  // with the function, so a command called next can take it.
  std::int64_t add_folder(const std::string& path) {
    auto g = db->lock();
    return test::insert_folder(g.value().conn(), path);
  }
  void insert(test::FileRow r) {
    auto g = db->lock();
    test::insert_file(g.value().conn(), r);
  }
  std::vector<std::string> names() const { return platform.event_names(); }
  // Gives the payload of the first event with this name, even if more followed. Without one, the
  // test is marked as failed but goes on with a null value.
  json payload(const std::string& name) const {
    for (const auto& e : platform.events())
      if (e.name == name) return json::parse(e.payload);
    ADD_FAILURE() << "no " << name;
    return {};
  }
};

Rig& new_rig() {
  // Each Rig sits behind a unique_ptr, so a reference handed out earlier stays valid when the
  // vector grows.
  static std::vector<std::unique_ptr<Rig>> rigs;
  rigs.push_back(std::make_unique<Rig>());
  return *rigs.back();
}

// The tests look at paths and counts, not at sound, so a few silent samples do. Some callers pass
// a path whose folders do not exist yet and rely on write_wav to create them.
void tiny_wav(const fs::path& p) { test::write_wav(p, test::pcm16(test::silence(10, 1), 1, 100)); }

// ---- the summary line ------------------------------------------------------------

TEST(ScanSummaryLine, WrittenOnlyWhenThereIsSomethingToSay) {
  // A summary of zeros gives no line at all, so an uneventful scan stays silent.
  EXPECT_EQ(scan::scan_summary_line(ScanSummary{}), std::nullopt);
  // Five different values show that each field lands in its own place: 1 missing, 2 restored, 3
  // unreadable areas, failed, 4 excluded folders.
  EXPECT_EQ(scan::scan_summary_line(ScanSummary{1, 2, 3, true, 4}),
            "scan: помечено пропавшими 1, возвращено 2, областей не прочитано 3, ошибка: true, исключённых "
            "папок пропущено 4");
  // One field that is not zero is enough, here the last, and the others are then written out as
  // zeros.
  EXPECT_EQ(scan::scan_summary_line(ScanSummary{0, 0, 0, false, 1}),
            "scan: помечено пропавшими 0, возвращено 0, областей не прочитано 0, ошибка: false, исключённых "
            "папок пропущено 1");
}

// ---- validation ------------------------------------------------------------------

TEST(ScanFolder, AnUnknownFolderLeavesTheSlotIdle) {
  Rig& rig = new_rig();
  const auto s = scan_folder(42, rig.app, *rig.db, *rig.state, rig.app.arrive());
  ASSERT_FALSE(s.ok());
  // scan_folder passes on the database's own text for a missing row, unlike rescan_folder, which
  // names the id.
  EXPECT_EQ(s.error(), "Query returned no rows");
  EXPECT_FALSE(rig.state->running->load());
  EXPECT_TRUE(rig.names().empty());
}

TEST(RescanFolder, ValidationOrderAndTexts) {
  Rig& rig = new_rig();
  const std::string root = (rig.dir / "Samples").string();
  fs::create_directories(root + "/Kits");
  // Shares the leading characters "Samples" with the source, so comparing plain string prefixes
  // would wrongly take it for a folder inside.
  fs::create_directories(rig.dir / "Samples2");
  tiny_wav(root + "/file.wav");
  const auto id = rig.add_folder(root);
  const std::string gone_root = (rig.dir / "Gone").string();
  // A source with a row but no directory, which tells checks on the text of a path from checks on
  // the disk.
  const auto gone_id = rig.add_folder(gone_root);

  struct Row {
    const char* name;
    std::int64_t folder;
    std::string path;
    std::string error;
  };
  const std::string enoent = "No such file or directory (os error 2)";
  // Some rows break two rules at once, and the expected text shows which check comes first. With
  // Gone as source, a path with '..' is refused for the '..', though the source is missing too;
  // without '..' the missing source is named before the missing scan folder.
  const std::vector<Row> rows = {
      {"unknown id", 99, root, "Source folder with id 99 was not found"},
      {"'..' before any disk access", gone_id, gone_root + "/../Gone",
       "The scan folder '" + gone_root + "/../Gone' must not contain '..'"},
      {"'..' even when it resolves inside", id, root + "/Kits/../Kits",
       "The scan folder '" + root + "/Kits/../Kits' must not contain '..'"},
      {"the source is checked before the path", gone_id, root + "/nowhere",
       "Could not check the source folder '" + gone_root + "': " + enoent},
      {"a scan folder that does not exist", id, root + "/nowhere",
       "Could not check the scan folder '" + root + "/nowhere': " + enoent},
      {"an empty scan folder", id, "", "Could not check the scan folder '': " + enoent},
      {"a file is not a folder", id, root + "/file.wav", "The scan folder '" + root + "/file.wav' is not a folder"},
      {"a sibling that begins like the source", id, (rig.dir / "Samples2").string(),
       "The scan folder '" + (rig.dir / "Samples2").string() + "' is outside the source folder '" + root + "'"},
  };
  for (const auto& r : rows) {
    const auto s = rescan_folder(r.folder, r.path, rig.app, *rig.db, *rig.state, rig.app.arrive());
    ASSERT_FALSE(s.ok()) << r.name;
    EXPECT_EQ(s.error(), r.error) << r.name;
    // Checked after each row because a slot left taken would not show in the next row's text:
    // validation errors come before the check for a running job.
    EXPECT_FALSE(rig.state->running->load()) << r.name;
  }
  EXPECT_TRUE(rig.names().empty());
}

TEST(RescanFolder, AValidationErrorWinsOverARunningJob) {
  Rig& rig = new_rig();
  const std::string root = (rig.dir / "Samples").string();
  fs::create_directories(root + "/Kits");
  const auto id = rig.add_folder(root);
  // Takes the slot by hand, with no thread behind it, so the outcome does not depend on timing.
  rig.state->running->store(true);
  rig.state->cancel->store(true);

  EXPECT_EQ(rescan_folder(99, root, rig.app, *rig.db, *rig.state, rig.app.arrive()).error(),
            "Source folder with id 99 was not found");
  // A trailing slash, a doubled slash and a final "/." are all accepted. Getting as far as
  // "already running" proves that validation passed, without starting a scan.
  for (const std::string& accepted : {root, root + "/", root + "/Kits", root + "//Kits/."}) {
    EXPECT_EQ(rescan_folder(id, accepted, rig.app, *rig.db, *rig.state, rig.app.arrive()).error(),
              "A scan is already running")
        << accepted;
  }
  EXPECT_EQ(scan_folder(id, rig.app, *rig.db, *rig.state, rig.app.arrive()).error(), "A scan is already running");
  EXPECT_EQ(rescan_all(rig.app, *rig.db, *rig.state, rig.app.arrive()).error(), "A scan is already running");
  EXPECT_TRUE(rig.state->cancel->load()) << "a refused start leaves the cancel in force";
  rig.state->running->store(false);
}

TEST(Commands, APoisonedLockIsRefused) {
  Rig& rig = new_rig();
  rig.db->poison();
  // No folder was added, so an answer about the lock rather than about an unknown id shows that
  // the lock is checked first.
  EXPECT_EQ(scan_folder(1, rig.app, *rig.db, *rig.state, rig.app.arrive()).error(), kPoisoned);
  EXPECT_EQ(rescan_folder(1, "/x", rig.app, *rig.db, *rig.state, rig.app.arrive()).error(), kPoisoned);
  EXPECT_EQ(rescan_all(rig.app, *rig.db, *rig.state, rig.app.arrive()).error(), kPoisoned);
}

// ---- scan threads ------------------------------------------------------------------

TEST(ScanFolder, RunsOnItsThreadAndReleasesTheSlotBeforeDone) {
  Rig& rig = new_rig();
  const std::string root = (rig.dir / "Samples").string();
  tiny_wav(root + "/a.wav");
  tiny_wav(root + "/Kits/b.wav");
  // This row has no file on disk, so the scan must mark it missing. add_folder has returned and
  // freed the lock before insert takes it again.
  rig.insert({.folder_id = rig.add_folder(root), .path = root + "/gone.wav"});
  cancel_jobs_before(*rig.state, rig.app.arrive());  // a cancel given while nothing runs is forgotten
  // The flag is still set here. The scan below arrives later than the cancel, so its start has to
  // clear the flag, or the two files would not both be reported.
  ASSERT_TRUE(rig.state->cancel->load());

  // Capturing has to begin before the start, since the thread may write its line at any time after
  // it.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(scan_folder(1, rig.app, *rig.db, *rig.state, rig.app.arrive()).ok());
  // scan_folder returns as soon as the thread is started; the results can be read only after this
  // event.
  ASSERT_TRUE(rig.platform.wait_for("scan-done"));
  // Ending the capture here finds the summary only because the thread writes it before it sends
  // "scan-done".
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"scan-progress", "scan-done"}));
  EXPECT_EQ(rig.payload("scan-progress")["files"].size(), 2u);
  EXPECT_EQ(rig.payload("scan-done"), json::parse(R"({"markedMissing":1,"restored":0,"unreadableAreas":0,
                                                     "failed":false,"excludedFoldersSkipped":0})"));
  // 0 rather than -1 also proves that the sample was really taken.
  EXPECT_EQ(rig.platform.running_at_done.load(), 0);
  EXPECT_FALSE(rig.state->running->load());
  EXPECT_NE(err.find("scan: помечено пропавшими 1, возвращено 0"), std::string::npos) << err;
}

TEST(RescanFolder, WalksThePathAsSent) {
  Rig& rig = new_rig();
  const std::string root = (rig.dir / "Samples").string();
  tiny_wav(root + "/a.wav");
  tiny_wav(root + "/Kits/b.wav");
  const auto id = rig.add_folder(root);
  // The id names the whole source but the path only Kits, so a.wav must not be reported, and the
  // reported path begins with the string sent.
  ASSERT_TRUE(rescan_folder(id, root + "/Kits", rig.app, *rig.db, *rig.state, rig.app.arrive()).ok());
  ASSERT_TRUE(rig.platform.wait_for("scan-done"));
  const auto files = rig.payload("scan-progress")["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["path"], root + "/Kits/b.wav");
}

TEST(RescanAll, NoFoldersStillEndsWithDone) {
  Rig& rig = new_rig();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rescan_all(rig.app, *rig.db, *rig.state, rig.app.arrive()).ok());
  ASSERT_TRUE(rig.platform.wait_for("scan-done"));
  // The summary holds only zeros, for which scan_summary_line gives no line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"scan-done"}));
  EXPECT_EQ(rig.payload("scan-done"), json::parse(R"({"markedMissing":0,"restored":0,"unreadableAreas":0,
                                                     "failed":false,"excludedFoldersSkipped":0})"));
}

TEST(RescanAll, AFailingFolderDoesNotStopTheOthers) {
  Rig& rig = new_rig();
  std::vector<std::int64_t> ids;
  for (const char* name : {"One", "Two", "Three"}) {
    const std::string root = (rig.dir / name).string();
    fs::create_directories(root);
    ids.push_back(rig.add_folder(root));
    // Each folder gets one row without a file, so every folder that is scanned to its end adds 1
    // to markedMissing.
    rig.insert({.folder_id = ids.back(), .path = root + "/gone.wav"});
  }
  // A size that is no integer makes the second folder's preparation fail.
  rig.insert({.folder_id = ids[1], .path = (rig.dir / "Two/odd.wav").string(), .file_size = {}, .file_mtime_ns = 1});

  testing::internal::CaptureStderr();
  ASSERT_TRUE(rescan_all(rig.app, *rig.db, *rig.state, rig.app.arrive()).ok());
  ASSERT_TRUE(rig.platform.wait_for("scan-done"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"scan-error", "scan-done"}));
  // The payload of "scan-error" is a bare JSON string, not an object; its text names the column
  // that could not be read.
  EXPECT_NE(rig.payload("scan-error").get<std::string>().find("file_size"), std::string::npos);
  // 2 comes from One and Three. Two failed before its missing row was counted, and the failure
  // shows as "failed" while Three was still scanned.
  EXPECT_EQ(rig.payload("scan-done"), json::parse(R"({"markedMissing":2,"restored":0,"unreadableAreas":0,
                                                     "failed":true,"excludedFoldersSkipped":0})"));
  EXPECT_NE(err.find("ошибка: true"), std::string::npos) << err;
  EXPECT_EQ(rig.platform.running_at_done.load(), 0);
}

// ---- thread bodies, driven directly through the worker's hook ----------------------------

TEST(ScanThread, AWorkerThatThrowsStillReportsAndReleasesTheSlot) {
  struct Row {
    const char* name;
    std::function<void()> fail;
    std::string text;
  };
  // Only the first case carries the exception's own text. bad_alloc gets a fixed wording in place
  // of its what(), and a thrown int has no text to add.
  const std::vector<Row> rows = {
      {"an exception", [] { throw std::runtime_error("boom"); }, "The scan stopped unexpectedly: boom"},
      {"a failed allocation", [] { throw std::bad_alloc(); }, "The scan stopped unexpectedly: out of memory"},
      {"anything else", [] { throw 7; }, "The scan stopped unexpectedly"},
  };
  for (const auto& r : rows) {
    // A new rig for each row, because the platform keeps its events and the list is compared as a
    // whole.
    Rig& rig = new_rig();
    const std::string root = (rig.dir / "Samples").string();
    tiny_wav(root + "/a.wav");
    const auto id = rig.add_folder(root);
    // The thread body expects the slot to be taken already, so the test does what the command
    // would do and hands the flag over in a RunningGuard.
    ASSERT_TRUE(take_job_slot(*rig.state, rig.app.arrive()).ok());
    scan::ScanHooks hooks;
    // Runs after a batch was stored and announced, which is why "scan-progress" comes before
    // "scan-error" below.
    hooks.after_batch = [&](std::uint64_t) { r.fail(); };

    testing::internal::CaptureStderr();
    // Called directly, the body runs on the test's own thread, so everything has been sent when it
    // returns and no waiting is needed.
    scan::run_scan_thread({id, root, root}, rig.app, *rig.db, RunningGuard(rig.state->running), *rig.state->cancel,
                          &hooks);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"scan-progress", "scan-error", "scan-done"})) << r.name;
    EXPECT_EQ(rig.payload("scan-error"), r.text) << r.name;
    EXPECT_EQ(rig.payload("scan-done")["failed"], true) << r.name;
    EXPECT_EQ(rig.platform.running_at_done.load(), 0) << r.name;
    EXPECT_FALSE(rig.state->running->load()) << r.name;
    EXPECT_FALSE(rig.db->poisoned()) << r.name << ": the hook ran without the lock";
  }
}

TEST(RescanAllThread, ACancelStopsTheCurrentFolderAndSkipsTheRest) {
  Rig& rig = new_rig();
  std::vector<folders::FolderEntry> list;
  for (const char* name : {"One", "Two"}) {
    const std::string root = (rig.dir / name).string();
    for (int i = 0; i < 60; ++i) tiny_wav(root + "/f" + std::to_string(i) + ".wav");
    list.push_back({rig.add_folder(root), root});
  }
  ASSERT_TRUE(take_job_slot(*rig.state, rig.app.arrive()).ok());
  scan::ScanHooks hooks;
  // Sets the cancel from inside the scan, after the first batch of One, so the moment is the same
  // on every run.
  hooks.after_batch = [&](std::uint64_t) { rig.state->cancel->store(true); };
  scan::run_rescan_all_thread(list, rig.app, *rig.db, RunningGuard(rig.state->running), *rig.state->cancel, &hooks);
  // A second "scan-progress" would mean that the walk went on after the cancel. A cancelled run
  // still ends with "scan-done" and sends no error.
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"scan-progress", "scan-done"}));
  auto g = rig.db->lock();
  auto st = g.value()->prepare("SELECT COUNT(*) FROM files WHERE folder_id = ?1");
  st->bind(1, list[1].id);
  ASSERT_TRUE(st->step().value());
  // Two has 60 files on disk but not one row, so the scan never began on it.
  EXPECT_EQ(st->get_i64(0).value(), 0);
  EXPECT_FALSE(rig.state->running->load());
}

TEST(RunningGuard, ReleasesOnceAndOnDestruction) {
  auto running = std::make_shared<std::atomic<bool>>(true);
  {
    RunningGuard guard(running);
    EXPECT_TRUE(running->load());
  }
  // Leaving the block destroyed the guard, which frees the slot without a call to release.
  EXPECT_FALSE(running->load());
  running->store(true);
  RunningGuard guard(running);
  guard.release();
  EXPECT_FALSE(running->load());
  running->store(true);  // another job took the slot meanwhile
  guard.release();
  EXPECT_TRUE(running->load()) << "a second release must not free another job's slot";
}

}  // namespace
}  // namespace tolvy::commands
