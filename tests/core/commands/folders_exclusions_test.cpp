// delete_folder_files on real temporary folder trees and a real library, in
// each mode; the Trash is the real freedesktop Trash in a temporary home.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/folders_exclusions.h"
#include "records/json.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/trash_home.h"
#include "util/json.h"

namespace tolvy::commands {
namespace {

namespace fs = std::filesystem;

// Every test of this file shares one temporary home with its own Trash.
[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// The whole JSON text is compared, so a change to anything in the summary besides the count would
// be noticed too.
std::string summary(std::int64_t deleted) {
  DeleteSummary s;
  s.deleted = deleted;
  return util::to_json(s);
}

// tmp/lib is a source with Drums/kick.wav, Drums/sub/snare.wav (the source
// tmp/lib/Drums/sub, nested as an old library may hold it), Drums2/k.wav and
// top.wav; tmp/outside is a second source with keep.wav.
class DeleteFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard compares resolved paths. If the temporary directory is reached through a link,
    // unresolved paths in the rows would not match what the command works with.
    root_ = fs::canonical(tmp_.path());
    // Each file holds its own relative path as content, so a test can recognise a file after it
    // has been moved.
    for (const char* rel : {"lib/Drums/kick.wav", "lib/Drums/sub/snare.wav", "lib/Drums2/k.wav", "lib/top.wav",
                            "outside/keep.wav"})
      test::write_file(root_ / rel, rel);
    platform_.real_trash = true;
    // The lock is held until SetUp returns, which is why the two helpers below take the connection
    // and do not lock for themselves.
    auto g = db_->lock();
    auto& c = g->conn();
    const auto lib = add_source(c, at("lib"));
    const auto sub = add_source(c, at("lib/Drums/sub"));
    const auto outside = add_source(c, at("outside"));
    add_file(c, lib, at("lib/Drums/kick.wav"));
    // This row belongs to the nested source, not to lib, so a delete that went by folder_id alone
    // would overlook it.
    add_file(c, sub, at("lib/Drums/sub/snare.wav"));
    add_file(c, lib, at("lib/Drums2/k.wav"));
    add_file(c, lib, at("lib/top.wav"));
    add_file(c, outside, at("outside/keep.wav"));
  }

  static std::int64_t add_source(db::Connection& c, const std::string& path) {
    auto st = c.prepare("INSERT INTO folders (path, added_at) VALUES (?1, 1)");
    st->bind(1, path);
    EXPECT_TRUE(st->run().ok());
    // Gives the new source's id only because no other insert runs on this connection in between.
    return c.last_insert_rowid();
  }
  // All rows share the name 'x.wav'; the tests tell them apart by path.
  static void add_file(db::Connection& c, std::int64_t folder, const std::string& path) {
    auto st = c.prepare("INSERT INTO files (folder_id, path, name, date_added) VALUES (?1, ?2, 'x.wav', 1)");
    st->bind(1, folder).bind(2, path);
    EXPECT_TRUE(st->run().ok());
  }

  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  // Takes the lock itself, so a test must let go of its own guard first. The statement is declared
  // after the guard and is therefore destroyed before the lock is released.
  std::vector<std::string> column(const std::string& sql) {
    auto g = db_->lock();
    auto st = g->conn().prepare(sql);
    std::vector<std::string> out;
    while (st->step().value()) out.push_back(st->get_text(0).value());
    return out;
  }
  // Sorted output allows comparison with fixed lists. A slash sorts before the digit 2, so paths
  // under Drums come ahead of those under Drums2.
  std::vector<std::string> files() { return column("SELECT path FROM files ORDER BY path"); }
  std::vector<std::string> sources() { return column("SELECT path FROM folders ORDER BY path"); }
  std::vector<std::string> exclusions() { return column("SELECT path FROM excluded_folders ORDER BY path"); }

  Result<DeleteSummary> run(const std::string& path, DeleteMode mode) {
    return delete_folder_files(path, mode, app_, *db_);
  }

  test::TempDir tmp_;
  fs::path root_;
  // Must stay above app_, which is constructed from it.
  test::FakePlatform platform_;
  App app_{platform_};
  std::shared_ptr<AppDb> db_ = test::make_app_db();
};

// The count of 2 is kick.wav and snare.wav. Drums2/k.wav shares the leading text "Drums" but is no
// part of the folder, so its row has to stay. The two trailing slashes must be gone from the
// stored exclusion, and the nested source remains registered because its folder is still on disk.
TEST_F(DeleteFolder, LibraryOnlyForgetsTheRowsAndExcludesTheFolder) {
  auto r = run(at("lib/Drums") + "//", DeleteMode::LibraryOnly);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(util::to_json(r.value()), summary(2));
  EXPECT_EQ(files(), (std::vector<std::string>{at("lib/Drums2/k.wav"), at("lib/top.wav"), at("outside/keep.wav")}));
  EXPECT_EQ(exclusions(), std::vector<std::string>{at("lib/Drums")});
  EXPECT_EQ(sources(), (std::vector<std::string>{at("lib"), at("lib/Drums/sub"), at("outside")}));
  EXPECT_TRUE(fs::exists(root_ / "lib/Drums/sub/snare.wav"));
  EXPECT_TRUE(platform_.trashed.empty());
}

TEST_F(DeleteFolder, TrashMovesTheFolderToTheTrashAndForgetsIt) {
  auto r = run(at("lib/Drums") + "/", DeleteMode::Trash);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(util::to_json(r.value()), summary(2));
  EXPECT_FALSE(fs::exists(root_ / "lib/Drums"));
  // Finding the nested file with its old content proves a move of the whole tree. The Trash is
  // shared by the tests here, so another test that trashes a folder named Drums could make this
  // entry get a different name.
  EXPECT_EQ(test::read_file(test::trash_home().trash() / "files" / "Drums" / "sub" / "snare.wav"),
            "lib/Drums/sub/snare.wav");
  EXPECT_TRUE(fs::exists(root_ / "lib/Drums2/k.wav"));
  EXPECT_EQ(files(), (std::vector<std::string>{at("lib/Drums2/k.wav"), at("lib/top.wav"), at("outside/keep.wav")}));
  // The nested source goes with the folder; the source holding it stays.
  EXPECT_EQ(sources(), (std::vector<std::string>{at("lib"), at("outside")}));
  // No exclusion is needed once the folder has left the disk.
  EXPECT_TRUE(exclusions().empty());
}

TEST_F(DeleteFolder, PermanentRemovesASourceWithEverythingUnderIt) {
  auto r = run(at("lib"), DeleteMode::Permanent);
  ASSERT_TRUE(r.ok()) << r.error();
  // The four rows are kick.wav, snare.wav, k.wav and top.wav, which come from two sources, lib and
  // the one nested in it.
  EXPECT_EQ(util::to_json(r.value()), summary(4));
  EXPECT_FALSE(fs::exists(root_ / "lib"));
  EXPECT_TRUE(fs::exists(root_ / "outside/keep.wav"));
  EXPECT_EQ(files(), std::vector<std::string>{at("outside/keep.wav")});
  EXPECT_EQ(sources(), std::vector<std::string>{at("outside")});
  EXPECT_TRUE(exclusions().empty());
}

TEST_F(DeleteFolder, GuardRefusesBeforeAnythingChanges) {
  // This folder exists on disk but no source covers it, so a refusal cannot be put down to a path
  // that was not found.
  test::write_file(root_ / "elsewhere/e.wav", "e");
  // The link lies inside the library by its text but outside it by its target, and the target is
  // what decides.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "lib/out_link");
  const std::string elsewhere = at("elsewhere");
  struct Row {
    const char* name;
    std::string path;
    DeleteMode mode;
    std::string error;
  };
  // "///" is empty once its trailing slashes are stripped. The path with ".." is refused for its
  // text, although it leads to a folder that exists.
  const Row rows[] = {
      {"separators only", "///", DeleteMode::Permanent, "The path cannot be empty"},
      {"outside every source", elsewhere, DeleteMode::Permanent,
       "Путь '" + elsewhere + "' не принадлежит ни одной папке библиотеки"},
      {"outside every source, library only", elsewhere, DeleteMode::LibraryOnly,
       "Путь '" + elsewhere + "' не принадлежит ни одной папке библиотеки"},
      {"a link out of the library", at("lib/out_link"), DeleteMode::Trash,
       "Путь '" + at("lib/out_link") + "' не принадлежит ни одной папке библиотеки"},
      {"climbing out with ..", at("lib/../elsewhere"), DeleteMode::Permanent,
       "The path must not contain '.' or '..' components: " + at("lib/../elsewhere")},
      {"a folder that does not exist", at("lib/Nope"), DeleteMode::Trash,
       "Could not resolve the path '" + at("lib/Nope") + "': No such file or directory (os error 2)"},
      // Only folders are removed: a file's own row lies outside the folder
      // range cleaned up afterwards and would stay behind.
      {"a file, not a folder", at("lib/top.wav"), DeleteMode::Permanent, "Not a directory (os error 20)"},
  };
  const auto files_before = files();
  // All rows run against the same tree with no reset, so the checks after the loop cover every
  // refusal at once.
  for (const auto& row : rows) {
    auto r = run(row.path, row.mode);
    ASSERT_FALSE(r.ok()) << row.name;
    EXPECT_EQ(r.error(), row.error) << row.name;
  }
  EXPECT_EQ(files(), files_before);
  EXPECT_EQ(sources(), (std::vector<std::string>{at("lib"), at("lib/Drums/sub"), at("outside")}));
  EXPECT_TRUE(exclusions().empty());
  EXPECT_TRUE(platform_.trashed.empty());
  EXPECT_TRUE(fs::exists(root_ / "elsewhere/e.wav"));
  EXPECT_TRUE(fs::exists(root_ / "outside/keep.wav"));
  EXPECT_TRUE(fs::exists(root_ / "lib/top.wav"));
  EXPECT_TRUE(fs::is_symlink(root_ / "lib/out_link"));
}

// A link outside the library that points into it passes the guard by its
// target; what goes is that approved target, never the link itself.
TEST_F(DeleteFolder, AnAliasDeletesOnlyWhatTheGuardApproved) {
  // The desk folder belongs to no source, so the aliases in it can only be accepted through their
  // targets.
  fs::create_directories(root_ / "desk");
  const fs::path alias = root_ / "desk" / "drums-alias";
  fs::create_directory_symlink(root_ / "lib/Drums", alias);

  auto r = run(alias.string(), DeleteMode::Permanent);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(root_ / "lib/Drums"));
  // symlink_status looks at the link itself. A plain exists follows it, and would say false now
  // that the target is gone.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(alias))) << "the alias outside the library was touched";
  EXPECT_TRUE(fs::exists(root_ / "lib/Drums2/k.wav"));

  fs::create_directory_symlink(root_ / "lib/Drums2", root_ / "desk/drums2-alias");
  auto t = run(at("desk/drums2-alias"), DeleteMode::Trash);
  ASSERT_TRUE(t.ok()) << t.error();
  // The platform is handed the resolved folder and not the alias, so the link stays where it was.
  EXPECT_EQ(platform_.trashed, std::vector<std::string>{at("lib/Drums2")});
  EXPECT_FALSE(fs::exists(root_ / "lib/Drums2"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "desk/drums2-alias")));
}

// The disk step comes first and the rows are touched only after it succeeds, so a failing Trash
// leaves all five files and three sources registered.
TEST_F(DeleteFolder, AFailedDiskStepLeavesTheLibraryAlone) {
  platform_.trash_error = "Unable to find or create trash directory";
  auto r = run(at("lib/Drums"), DeleteMode::Trash);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unable to find or create trash directory");
  EXPECT_EQ(files().size(), 5u);
  EXPECT_EQ(sources().size(), 3u);
  EXPECT_TRUE(fs::exists(root_ / "lib/Drums/kick.wav"));
}

TEST_F(DeleteFolder, AFailedCleanupSaysTheDiskStepHappened) {
  {
    // The inner scope gives the lock back before the command needs it. The trigger makes each
    // delete of a file row fail, while the disk step is unaffected.
    auto g = db_->lock();
    ASSERT_TRUE(g->conn()
                    .execute_batch("CREATE TRIGGER keep_files BEFORE DELETE ON files BEGIN "
                                   "SELECT RAISE(ABORT, 'files are locked'); END")
                    .ok());
  }
  auto r = run(at("lib/Drums"), DeleteMode::Permanent);
  ASSERT_FALSE(r.ok());
  // A disk step cannot be rolled back, so the message has to say that the folder is already gone
  // even though its rows are all still there.
  EXPECT_EQ(r.error(), "The folder was deleted from disk, but the library could not be cleaned up: files are locked");
  EXPECT_FALSE(fs::exists(root_ / "lib/Drums"));
  EXPECT_EQ(files().size(), 5u);
  EXPECT_EQ(sources().size(), 3u);

  // The trigger is still in place. This mode has no disk step, so the bare database error is
  // answered, and the exclusion written in the same transaction must vanish with it.
  auto lib_only = run(at("lib/Drums2"), DeleteMode::LibraryOnly);
  ASSERT_FALSE(lib_only.ok());
  EXPECT_EQ(lib_only.error(), "files are locked");
  EXPECT_TRUE(exclusions().empty()) << "the exclusion was not rolled back";
}

// The lock is checked before the disk is touched. In the other order a permanent delete would
// remove the folder and then be unable to clean up its rows.
TEST_F(DeleteFolder, PoisonedLockTouchesNothing) {
  db_->poison();
  auto r = run(at("lib/Drums"), DeleteMode::Permanent);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kPoisoned);
  EXPECT_TRUE(fs::exists(root_ / "lib/Drums/kick.wav"));
}

}  // namespace
}  // namespace tolvy::commands
