// The per-file deleter on real temporary folders and a real library, in each
// mode: the outcome of every situation, and what a database error leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/file_delete.h"
#include "startup/library.h"
#include "support/catalogue_edit.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::catalogue {
namespace {

namespace fs = std::filesystem;
using test::FileRow;

// Every test of this file shares one temporary home with its own Trash.
[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// The fake, plus a Trash that fails after the file vanished meanwhile.
class ScriptedPlatform : public test::FakePlatform {
 public:
  bool vanish_then_fail = false;
  // Removes the file and then reports a failure, which forces the deleter to look at the disk
  // again before it decides between missing and failed. With the flag off the call goes to the
  // fake unchanged.
  Status trash_at(int parent_fd, const std::string& name, const std::string& path,
                  const paths::FileIdentity& checked) override {
    if (vanish_then_fail) {
      fs::remove(path);
      return err("The file vanished");
    }
    return FakePlatform::trash_at(parent_fd, name, path, checked);
  }
};

// Looks at the entry itself and does not follow links, so a dangling link counts as on disk. An
// error other than absence, such as a name that is too long, leaves the status unknown and reads
// as false.
bool on_disk(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The guard's refusal, saying that the path belongs to no library folder. Tests compare the whole
// text, with the path spelled as in the row.
std::string outside(const std::string& path) {
  return "Путь '" + path + "' не принадлежит ни одной папке библиотеки";
}

// One library whose source folder is a fresh temporary folder.
struct Scene {
  test::TempDir root;
  // Not registered as a source folder, so a file in here lies outside the library until a test
  // adds a folder for it.
  test::TempDir elsewhere;
  std::shared_ptr<AppDb> db;
  ScriptedPlatform platform;
  std::int64_t folder = 0;

  explicit Scene(std::shared_ptr<AppDb> library = test::make_app_db()) : db(std::move(library)) {
    // The source folder is stored by its canonical path, while tests build row paths from root as
    // it is spelled. The two can differ when the temporary path runs through a link.
    folder = insert(fs::canonical(root.path()).string());
  }

  // The helpers below take this guard for the length of one call. A test that already holds one
  // calls the deleter directly instead of going through run().
  AppDb::Guard lock() { return std::move(db->lock()).value(); }
  std::int64_t insert(const std::string& folder_path) {
    auto g = lock();
    return test::insert_folder(g.conn(), folder_path);
  }
  fs::path real_root() const { return fs::canonical(root.path()); }
  // A row for `path`; with `bytes`, a file there too.
  std::int64_t add(const fs::path& path, const std::optional<std::string>& bytes = std::string("RIFF"),
                   std::int64_t missing = 0) {
    // Without bytes the disk is left alone, so a link or folder prepared at the path stays what it
    // is.
    if (bytes) test::write_file(path, *bytes);
    FileRow r;
    // The row goes to the current value of folder, which a test may change first. The path is not
    // compared with it, and that is how rows for files outside the library are made.
    r.folder_id = folder;
    r.path = path.string();
    r.is_missing = missing;
    auto g = lock();
    return test::insert_file(g.conn(), r);
  }
  // Gives three answers: nullopt when the row is gone, 0 for a present file and 1 for one marked
  // missing. Comparing with 0 therefore also proves that the row still exists.
  std::optional<std::int64_t> missing_flag(std::int64_t id) {
    auto g = lock();
    auto st = std::move(g->prepare("SELECT is_missing FROM files WHERE id = ?1")).value();
    st.bind(1, id);
    if (!st.step().value()) return std::nullopt;
    return st.get_i64(0).value();
  }
  void sql(const std::string& text) {
    auto g = lock();
    test::exec_sql(g.conn(), text);
  }
  Result<DeleteSummary> run(const std::vector<std::int64_t>& ids, DeleteMode mode) {
    auto g = lock();
    return delete_file_rows(g.conn(), ids, mode, platform);
  }
  Result<std::uint64_t> delete_missing() {
    auto g = lock();
    return delete_missing_rows(g.conn());
  }
};

// Gone means no row, Kept a row with is_missing 0, MarkedMissing a row with is_missing 1.
enum class RowAfter { Gone, Kept, MarkedMissing };

// What one id of a deletion looks like before the call.
struct Situation {
  std::int64_t id = 0;
  fs::path path;             // what must (not) remain on disk
  std::string error;         // the summary's expected error; empty = null
  // Counts an entry of any kind, links and folders included; it is not looked at when path is
  // empty.
  bool stays_on_disk = true;
};

struct OutcomeRow {
  const char* name;
  DeleteMode mode;
  // Runs on the scene that is then used for the deletion, so it may also script the platform or
  // switch the source folder.
  std::function<Situation(Scene&)> set_up;
  RowAfter row_after;
  // Each row deletes a single id, so exactly one of the three is 1.
  std::int64_t deleted, missing, failed;
};

// A link inside the library to one of its files: never trashed, never followed.
Situation link_to_library_file(Scene& s) {
  // The target is a regular file inside the library, so its location gives no reason to refuse;
  // the refusal can come only from the entry being a link.
  test::write_file(s.root / "target.wav", "RIFF");
  auto p = s.root / "link.wav";
  fs::create_symlink(s.root / "target.wav", p);
  return Situation{s.add(p, std::nullopt), p,
                   "Could not delete '" + p.string() + "': the path is a symbolic link, not a regular file"};
}

// The table ties the outcomes together: deleted goes with a row that is gone, missing with a row
// marked missing and no error, failed with an unmarked row and an error text. A case that breaks
// this pairing would leave the library and the summary telling different stories.
TEST(DeleteOutcomes, EveryRowOfTheOutcomeTable) {
  const auto trash = DeleteMode::Trash;
  const auto permanent = DeleteMode::Permanent;
  const auto library_only = DeleteMode::LibraryOnly;
  const OutcomeRow rows[] = {
      {"library only deletes the row and leaves the disk", library_only,
       [](Scene& s) { auto p = s.root / "a.wav"; return Situation{s.add(p), p, ""}; }, RowAfter::Gone, 1, 0, 0},
      {"library only passes over the disk for a missing file outside every folder", library_only,
       [](Scene& s) { return Situation{s.add("/elsewhere/x.wav", std::nullopt, 1), "/elsewhere/x.wav", "", false}; },
       RowAfter::Gone, 1, 0, 0},
      {"an id without a row counts as deleted", trash, [](Scene&) { return Situation{424242, "", "", false}; },
       RowAfter::Gone, 1, 0, 0},
      {"guard refuses a file already gone from disk: marked missing", trash,
       [](Scene& s) { auto p = s.root / "gone.wav"; return Situation{s.add(p, std::nullopt), p, "", false}; },
       RowAfter::MarkedMissing, 0, 1, 0},
      {"the same when deleting from disk", permanent,
       [](Scene& s) { auto p = s.root / "gone.wav"; return Situation{s.add(p, std::nullopt), p, "", false}; },
       RowAfter::MarkedMissing, 0, 1, 0},
      {"guard refuses a present file outside the library", trash,
       [](Scene& s) { auto p = s.elsewhere / "x.wav"; return Situation{s.add(p), p, outside(p.string())}; },
       RowAfter::Kept, 0, 0, 1},
      {"the same when deleting from disk", permanent,
       [](Scene& s) { auto p = s.elsewhere / "x.wav"; return Situation{s.add(p), p, outside(p.string())}; },
       RowAfter::Kept, 0, 0, 1},
      {"guard refuses and the presence is unknown", trash,
       [](Scene& s) {
         // The name is 304 bytes long, above the 255 that Linux file systems commonly allow, so
         // the lookup fails with error 36 and not with "not found". The file is then neither
         // present nor absent, and the row must not be marked missing on a guess.
         auto p = s.root / (std::string(300, 'k') + ".wav");
         return Situation{s.add(p, std::nullopt), p,
                          "Could not resolve the path '" + p.string() + "': File name too long (os error 36)", false};
       },
       RowAfter::Kept, 0, 0, 1},
      {"the Trash takes the file", trash,
       [](Scene& s) { auto p = s.root / "a.wav"; return Situation{s.add(p), p, ""}; }, RowAfter::Gone, 1, 0, 0},
      {"the file is removed from disk", permanent,
       [](Scene& s) { auto p = s.root / "a.wav"; return Situation{s.add(p), p, "", false}; }, RowAfter::Gone, 1, 0, 0},
      {"the Trash fails while the file is present", trash,
       [](Scene& s) {
         // The file is still there after the failure, so the id counts as failed and the Trash's
         // own text follows the path in the error.
         s.platform.trash_error = "Trash is full";
         auto p = s.root / "a.wav";
         return Situation{s.add(p), p, "Could not delete '" + p.string() + "': Trash is full"};
       },
       RowAfter::Kept, 0, 0, 1},
      {"the Trash fails after the file vanished", trash,
       [](Scene& s) {
         // The same failing Trash call as above, but the file is gone afterwards: the id counts as
         // missing and the Trash's text is dropped.
         s.platform.vanish_then_fail = true;
         auto p = s.root / "a.wav";
         return Situation{s.add(p), p, "", false};
       },
       RowAfter::MarkedMissing, 0, 1, 0},
      {"a folder where the file was is left alone and the file counts missing", permanent,
       [](Scene& s) {
         auto p = s.root / "Pack.wav";
         // The inner folder would show a recursive removal. Only a regular file counts as the
         // row's file, so the row is marked missing although something stands at its path.
         fs::create_directories(p / "inner");
         return Situation{s.add(p, std::nullopt), p, ""};
       },
       RowAfter::MarkedMissing, 0, 1, 0},
      {"a link to a library file is neither trashed nor followed", trash,
       link_to_library_file,
       RowAfter::Kept, 0, 0, 1},
      {"the same when deleting from disk", permanent,
       link_to_library_file,
       RowAfter::Kept, 0, 0, 1},
      {"a link to a file outside the library is refused by the guard", permanent,
       [](Scene& s) {
         // The expected text is the guard's and not the one about symbolic links: where the path
         // leads is judged before what kind of entry it is.
         test::write_file(s.elsewhere / "precious.wav", "RIFF");
         auto p = s.root / "link.wav";
         fs::create_symlink(s.elsewhere / "precious.wav", p);
         return Situation{s.add(p, std::nullopt), p, outside(p.string())};
       },
       RowAfter::Kept, 0, 0, 1},
      {"a dangling link counts missing and stays", permanent,
       [](Scene& s) {
         // Nothing can be reached through the link, so the file counts as missing, while the link
         // itself must still be there afterwards.
         auto p = s.root / "dangling.wav";
         fs::create_symlink(s.root / "nothing.wav", p);
         return Situation{s.add(p, std::nullopt), p, ""};
       },
       RowAfter::MarkedMissing, 0, 1, 0},
      {"a path that does not read as text fails and keeps its row", trash,
       [](Scene& s) {
         auto p = s.root / "a.wav";
         const auto id = s.add(p);
         // SQLite does not turn a BLOB into text for a text column, so the stored path really has
         // the wrong type. The deletion must fail for this id alone and not end the whole call.
         s.sql("UPDATE files SET path = CAST(path AS BLOB) WHERE id = " + std::to_string(id));
         return Situation{id, p,
                          "Could not read the path of the file with id " + std::to_string(id) +
                              ": Invalid column type Blob at index: 0, name: path (expected Text)"};
       },
       RowAfter::Kept, 0, 0, 1},
      {"a source folder reached through a link deletes the file it names", permanent,
       [](Scene& s) {
         fs::create_directories(s.root / "real");
         fs::create_symlink(s.root / "real", s.elsewhere / "via");
         // Only the parent is made canonical. Resolving the whole path would replace via by the
         // real folder, and the link would no longer be tested.
         s.folder = s.insert((fs::canonical(s.elsewhere.path()) / "via").string());
         auto p = fs::canonical(s.elsewhere.path()) / "via" / "a.wav";
         const auto id = s.add(p);
         // The bytes were written through the link, so the file to look for is the one in the real
         // folder.
         return Situation{id, s.root / "real" / "a.wav", "", false};
       },
       RowAfter::Gone, 1, 0, 0},
  };
  for (const auto& row : rows) {
    // A new scene for each row keeps scripted failures, switched folders and files of one case out
    // of the next.
    Scene scene;
    const Situation sit = row.set_up(scene);
    auto r = scene.run({sit.id}, row.mode);
    // A file that cannot be deleted is no failed call: the result is ok and the summary carries
    // the failure.
    ASSERT_TRUE(r.ok()) << row.name << ": " << r.error();
    EXPECT_EQ(r->deleted, row.deleted) << row.name;
    EXPECT_EQ(r->missing, row.missing) << row.name;
    EXPECT_EQ(r->failed, row.failed) << row.name;
    EXPECT_EQ(r->error.value_or(""), sit.error) << row.name;
    // value_or("") reads the same for null and for an empty text, so the presence of the error is
    // checked on its own.
    EXPECT_EQ(r->error.has_value(), !sit.error.empty()) << row.name;
    const auto flag = scene.missing_flag(sit.id);
    switch (row.row_after) {
      case RowAfter::Gone: EXPECT_FALSE(flag.has_value()) << row.name; break;
      case RowAfter::Kept: EXPECT_EQ(flag, 0) << row.name; break;
      case RowAfter::MarkedMissing: EXPECT_EQ(flag, 1) << row.name; break;
    }
    if (!sit.path.empty()) {
      EXPECT_EQ(on_disk(sit.path), sit.stays_on_disk) << row.name;
    }
  }
}

class Deletion : public ::testing::Test {
 protected:
  Scene s;
};

TEST_F(Deletion, TheTrashReceivesTheCanonicalPathOnly) {
  const auto p = s.root / "a.wav";
  const auto id = s.add(p);
  // A second file that is not asked for; it would show up in trashed if the deleter took more than
  // the given id.
  s.add(s.root / "b.wav");
  ASSERT_TRUE(s.run({id}, DeleteMode::Trash).ok());
  EXPECT_EQ(s.platform.trashed, std::vector<std::string>{(s.real_root() / "a.wav").string()});
}

TEST_F(Deletion, NothingIsTrashedWhenTheGuardOrTheFileTypeRefuses) {
  test::write_file(s.elsewhere / "x.wav", "RIFF");
  const auto out = s.add(s.elsewhere / "x.wav", std::nullopt);
  fs::create_symlink(s.elsewhere / "x.wav", s.root / "l.wav");
  const auto link = s.add(s.root / "l.wav", std::nullopt);
  fs::create_directories(s.root / "dir.wav");
  const auto dir = s.add(s.root / "dir.wav", std::nullopt);
  // A file outside, a link leading outside and a folder go in one call. None of them may get as
  // far as trash_at, since the fake would list it in trashed.
  auto r = s.run({out, link, dir}, DeleteMode::Trash);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(s.platform.trashed.empty());
  EXPECT_TRUE(fs::exists(s.elsewhere / "x.wav"));
}

TEST_F(Deletion, TwoFailuresKeepTheSecondTextAndEveryIdIsCountedOnce) {
  const auto a = s.add(s.elsewhere / "a.wav");
  const auto b = s.add(s.elsewhere / "b.wav");
  const auto c = s.add(s.root / "c.wav");
  // a fails, c is deleted, b fails and replaces the text of a, and the second c finds no row and
  // counts as deleted: 2 failed and 2 deleted for the four ids given.
  auto r = s.run({a, c, b, c}, DeleteMode::Permanent);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->failed, 2);
  EXPECT_EQ(r->deleted, 2);  // c, then c again without its row
  EXPECT_EQ(r->missing, 0);
  EXPECT_EQ(r->error, outside((s.elsewhere / "b.wav").string()));
}

// With nothing to do the call still succeeds, and the error is null rather than an empty text.
TEST_F(Deletion, AnEmptyListAnswersZeroesInEveryMode) {
  for (auto mode : {DeleteMode::LibraryOnly, DeleteMode::Trash, DeleteMode::Permanent}) {
    auto r = s.run({}, mode);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->deleted + r->missing + r->failed, 0);
    EXPECT_FALSE(r->error.has_value());
  }
}

TEST_F(Deletion, ADatabaseErrorNeverLeavesARowClaimingAFileAlreadyGone) {
  const auto a = s.add(s.root / "a.wav");
  const auto b = s.add(s.root / "b.wav");
  const auto c = s.add(s.root / "c.wav");
  // RAISE(ABORT) makes the DELETE of b fail, a database error in the middle of the list.
  s.sql("CREATE TRIGGER refuse_b BEFORE DELETE ON files WHEN OLD.id = " + std::to_string(b) +
        " BEGIN SELECT RAISE(ABORT, 'row refused'); END");
  auto r = s.run({a, b, c}, DeleteMode::Permanent);
  // A database error ends the call without a summary, unlike a file error, which is counted before
  // the next id is tried.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "row refused");
  // a went with its row; b's row could not go, so its file stayed; c was never reached.
  EXPECT_FALSE(on_disk(s.root / "a.wav"));
  // The row of a stays deleted although the call failed: each id is settled by itself, because a
  // file removed for good cannot come back with a rollback.
  EXPECT_FALSE(s.missing_flag(a).has_value());
  EXPECT_TRUE(on_disk(s.root / "b.wav"));
  // For each id the row has to give way before the file is touched. In the opposite order b.wav
  // would be gone while its row still called it present.
  EXPECT_EQ(s.missing_flag(b), 0);
  EXPECT_TRUE(on_disk(s.root / "c.wav"));
  EXPECT_EQ(s.missing_flag(c), 0);
}

TEST_F(Deletion, ADatabaseErrorInLibraryOnlyModeUndoesEveryRow) {
  const auto a = s.add(s.root / "a.wav");
  const auto b = s.add(s.root / "b.wav");
  s.sql("CREATE TRIGGER refuse_b BEFORE DELETE ON files WHEN OLD.id = " + std::to_string(b) +
        " BEGIN SELECT RAISE(ABORT, 'row refused'); END");
  auto r = s.run({a, b}, DeleteMode::LibraryOnly);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "row refused");
  // No file is touched in this mode, so all rows can share one fate: a was deleted before b
  // failed, and its row is back.
  EXPECT_EQ(s.missing_flag(a), 0);
}

TEST_F(Deletion, TheDeleterRefusesToRunInsideAnOpenTransaction) {
  const auto a = s.add(s.root / "a.wav");
  auto g = s.lock();
  // Inside a transaction of the caller, a later rollback would bring back rows whose files are
  // already gone, so the deleter has to refuse before it touches the disk.
  ASSERT_TRUE(g->execute_batch("BEGIN").ok());
  auto r = delete_file_rows(g.conn(), {a}, DeleteMode::Permanent, s.platform);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(on_disk(s.root / "a.wav"));
  // ROLLBACK succeeds only while a transaction is open, so this also shows that the refusal left
  // the caller's transaction alone.
  ASSERT_TRUE(g->execute_batch("ROLLBACK").ok());
}

TEST_F(Deletion, RemovingRowsRemovesTheirTagLinksButNotTheTags) {
  const auto a = s.add(s.root / "a.wav");
  {
    // The guard is released at the end of this block, before run() takes its own.
    auto g = s.lock();
    const auto tag = test::insert_tag(g.conn(), "kick");
    test::link_tag(g.conn(), a, tag);
  }
  ASSERT_TRUE(s.run({a}, DeleteMode::LibraryOnly).ok());
  auto g = s.lock();
  // The library holds one link and one tag, so counting whole tables is enough: the link must go
  // (0) and the tag must stay (1).
  auto links = std::move(g->prepare("SELECT (SELECT COUNT(*) FROM file_tags), (SELECT COUNT(*) FROM tags)")).value();
  ASSERT_TRUE(links.step().value());
  EXPECT_EQ(links.get_i64(0).value(), 0);
  EXPECT_EQ(links.get_i64(1).value(), 1);
}

TEST_F(Deletion, DeleteMissingRowsRemovesOnlyMissingRows) {
  // On an empty library the answer is 0 rows, not an error.
  auto none = s.delete_missing();
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), 0u);
  const auto kept = s.add(s.root / "a.wav");
  const auto gone1 = s.add(s.root / "b.wav", std::nullopt, 1);
  // This path lies in no source folder. The row goes all the same, since only is_missing decides,
  // and two of the three rows carry it.
  const auto gone2 = s.add("/elsewhere/c.wav", std::nullopt, 1);
  auto r = s.delete_missing();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), 2u);
  EXPECT_EQ(s.missing_flag(kept), 0);
  EXPECT_FALSE(s.missing_flag(gone1).has_value());
  EXPECT_FALSE(s.missing_flag(gone2).has_value());
}

// The library as the application keeps it: a database file on disk.
std::shared_ptr<AppDb> file_library(const fs::path& data_folder) {
  auto conn = startup::open_library_connection(data_folder);
  // A function that returns a value cannot use ASSERT_TRUE, so it throws; GoogleTest reports the
  // exception as a failure of the calling test.
  if (!conn.ok()) throw std::runtime_error(conn.error());
  return std::make_shared<AppDb>(std::move(conn).value());
}

TEST(RealDisk, TheRealTrashTakesTheFileAndTheRowGoes) {
  // Declared before the scene so that it is destroyed after it: the database file lives in this
  // folder and is open as long as the scene exists.
  test::TempDir data;
  Scene s(file_library(data.path()));
  s.platform.real_trash = true;
  const auto p = s.root / "Kick 01.wav";
  const auto id = s.add(p, std::string("RIFF-bytes"));
  auto r = s.run({id}, DeleteMode::Trash);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 1);
  EXPECT_FALSE(r->error.has_value()) << *r->error;
  EXPECT_FALSE(on_disk(p));
  EXPECT_FALSE(s.missing_flag(id).has_value());
  bool found = false;
  for (const auto& e : fs::directory_iterator(test::trash_home().trash() / "files")) {
    // The Trash may hold files of other tests and may change a name that is already taken, so the
    // entry is recognised by the start of its name together with its bytes.
    if (e.path().filename().string().starts_with("Kick 01") && test::read_file(e.path()) == "RIFF-bytes") found = true;
  }
  EXPECT_TRUE(found) << "the file is not in the Trash";
}

TEST(RealDisk, PermanentDeletionRemovesTheFileAndTheRow) {
  test::TempDir data;
  Scene s(file_library(data.path()));
  const auto p = s.root / "Drums" / "Snare.wav";
  const auto id = s.add(p);
  // A second file in the same folder shows that deleting one entry leaves its folder, its
  // neighbour and the neighbour's row in place.
  const auto neighbour = s.add(s.root / "Drums" / "Hat.wav");
  auto r = s.run({id}, DeleteMode::Permanent);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 1);
  EXPECT_FALSE(on_disk(p));
  EXPECT_TRUE(on_disk(s.root / "Drums" / "Hat.wav"));
  EXPECT_FALSE(s.missing_flag(id).has_value());
  EXPECT_EQ(s.missing_flag(neighbour), 0);
}

}  // namespace
}  // namespace tolvy::catalogue
