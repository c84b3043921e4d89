// Every command that stores a path or acts on the disk through one, fed a
// relative path, a NUL byte, a path that does not exist and ".." components,
// from a working folder where the relative path names real files: a clear
// error, and nothing changes on disk or in the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/audio.h"
#include "commands/file_edits.h"
#include "commands/folders_exclusions.h"
#include "commands/folders_tree.h"
#include "commands/scan.h"
#include "paths/absolute.h"
#include "records/json.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/trash_home.h"
#include "util/json.h"

namespace tolvy::commands {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// Runs in the temporary folder, so "lib/sub" names real files there.
class InWorkingFolder {
 public:
  explicit InWorkingFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InWorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// tmp/lib is a source with sub/a.wav and top.wav, known to the library.
class PathRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    for (const char* rel : {"lib/sub/a.wav", "lib/top.wav"}) test::write_file(root_ / rel, rel);
    platform_.real_trash = true;
    app_.state.manage(db_);
    app_.state.manage(scan_state_);
    auto g = db_->lock();
    auto& c = g->conn();
    auto st = c.prepare("INSERT INTO folders (path, added_at) VALUES (?1, 1)");
    st->bind(1, at("lib"));
    EXPECT_TRUE(st->run().ok());
    folder_ = c.last_insert_rowid();
    for (const char* rel : {"lib/sub/a.wav", "lib/top.wav"}) {
      auto f = c.prepare("INSERT INTO files (folder_id, path, name, date_added) VALUES (?1, ?2, 'a.wav', 1)");
      f->bind(1, folder_).bind(2, at(rel));
      EXPECT_TRUE(f->run().ok());
    }
  }

  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  // Everything a refused command must leave as it was.
  std::string snapshot() {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) out += e.path().string() + "\n";
    auto g = db_->lock();
    for (const char* sql : {"SELECT path || ' ' || is_missing FROM files ORDER BY path",
                            "SELECT path FROM folders ORDER BY path", "SELECT path FROM excluded_folders ORDER BY path"}) {
      auto st = g->conn().prepare(sql);
      while (st->step().value()) out += st->get_text(0).value() + "\n";
    }
    return out;
  }

  test::TempDir tmp_;
  fs::path root_;
  test::FakePlatform platform_;
  App app_{platform_};
  std::shared_ptr<AppDb> db_ = test::make_app_db();
  std::shared_ptr<ScanState> scan_state_ = std::make_shared<ScanState>();
  std::int64_t folder_ = 0;
};

std::string error_of(const Status& s) { return s.ok() ? "" : s.error(); }
template <class T>
std::string error_of(const Result<T>& r) {
  return r.ok() ? "" : r.error();
}

TEST(PathChecks, RefusalsNameTheirKind) {
  struct Case {
    std::string name;
    Status status;
    ErrorCode code;
  };
  const std::vector<Case> cases = {
      {"relative", paths::check_absolute_path("Drums/kick.wav"), ErrorCode::Invalid},
      {"nul", paths::check_absolute_path(std::string("/tmp/a\0b", 8)), ErrorCode::Invalid},
      {"dot", paths::check_stored_path("/tmp/../etc"), ErrorCode::Invalid},
      {"no_folder", paths::check_picked_folder("/nonexistent-tolvy-folder/x"), ErrorCode::NotFound},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.name;
    EXPECT_EQ(c.status.code(), c.code) << c.name;
  }
  EXPECT_TRUE(paths::check_absolute_path("/tmp/kick.wav").ok());
}

TEST_F(PathRefusals, EveryPathCommandRefusesBeforeTouchingAnything) {
  const std::string nul = at("lib") + std::string("\0/sub", 5);
  const std::string dotted = at("lib/sub/../sub");
  using Command = std::function<std::string(const std::string&)>;
  const std::vector<std::pair<const char*, Command>> commands = {
      {"delete_folder_files permanent",
       [&](const std::string& p) { return error_of(delete_folder_files(p, DeleteMode::Permanent, app_, *db_)); }},
      {"delete_folder_files trash",
       [&](const std::string& p) { return error_of(delete_folder_files(p, DeleteMode::Trash, app_, *db_)); }},
      {"delete_folder_files library only",
       [&](const std::string& p) { return error_of(delete_folder_files(p, DeleteMode::LibraryOnly, app_, *db_)); }},
      {"set_folder_excluded", [&](const std::string& p) { return error_of(set_folder_excluded(p, true, 5, *db_)); }},
      {"rescan_folder",
       [&](const std::string& p) {
         return error_of(rescan_folder(folder_, p, app_, *db_, *scan_state_, app_.arrive()));
       }},
      {"get_subdirs", [&](const std::string& p) { return error_of(get_subdirs(p, app_, *db_)); }},
      {"check_file_exists", [&](const std::string& p) { return error_of(check_file_exists(p, *db_)); }},
      {"show_file_properties", [&](const std::string& p) { return error_of(show_file_properties(p, app_)); }},
      {"get_audio_meta", [&](const std::string& p) { return error_of(get_audio_meta(p)); }},
  };
  struct Bad {
    const char* name;
    std::string path;
    std::string error;  // empty: any error
  };
  const std::vector<Bad> bad = {
      {"relative", "lib/sub", "The path must be absolute: lib/sub"},
      {"relative file", "lib/top.wav", "The path must be absolute: lib/top.wav"},
      {"NUL", nul, ""},
  };
  InWorkingFolder here(root_);
  const std::string before = snapshot();
  for (const auto& [command, run] : commands) {
    for (const auto& b : bad) {
      const std::string error = run(b.path);
      EXPECT_FALSE(error.empty()) << command << " / " << b.name;
      if (!b.error.empty()) {
        EXPECT_EQ(error, b.error) << command << " / " << b.name;
      }
      if (b.path == nul) {
        // Never cut short at the NUL, which would name the source itself.
        EXPECT_NE(error.find("/sub"), std::string::npos) << command << ": " << error;
      }
      EXPECT_EQ(snapshot(), before) << command << " / " << b.name;
    }
  }
  EXPECT_TRUE(platform_.properties_shown.empty());
  EXPECT_FALSE(scan_state_->running->load());

  // The commands that store a path or act on a folder also refuse ".."
  // components and, where the folder must be there, a folder that is not.
  const std::vector<std::pair<std::string, std::string>> dotted_cases = {
      {"delete_folder_files permanent", paths::dot_component_text(dotted)},
      {"delete_folder_files library only", paths::dot_component_text(dotted)},
      {"set_folder_excluded", paths::dot_component_text(dotted)},
      {"rescan_folder", "The scan folder '" + dotted + "' must not contain '..'"},
      {"get_subdirs", paths::dot_component_text(dotted)},
  };
  for (const auto& [command, error] : dotted_cases) {
    for (const auto& [name, run] : commands) {
      if (name == command) {
        EXPECT_EQ(run(dotted), error) << command;
      }
    }
    EXPECT_EQ(snapshot(), before) << command;
  }
  const std::string gone = at("lib/gone");
  EXPECT_EQ(error_of(delete_folder_files(gone, DeleteMode::Permanent, app_, *db_)),
            "Could not resolve the path '" + gone + "': No such file or directory (os error 2)");
  EXPECT_EQ(error_of(rescan_folder(folder_, gone, app_, *db_, *scan_state_, app_.arrive())),
            "Could not check the scan folder '" + gone + "': No such file or directory (os error 2)");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PathRefusals, ARelativeDeletionLeavesTheFolderOfTheSameNameOnDisk) {
  // The folder the relative path would name, seen from the working folder.
  InWorkingFolder here(root_);
  auto r = delete_folder_files("lib/sub", DeleteMode::Permanent, app_, *db_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The path must be absolute: lib/sub");
  EXPECT_TRUE(fs::exists(root_ / "lib/sub/a.wav"));
}

TEST_F(PathRefusals, AFolderDeletedThroughALinkInsideTheLibraryIsRefused) {
  // lib/alias points at lib/sub: the link is an entry of the library, and
  // deleting it must not take the folder it points to, nor forget its rows.
  fs::create_directory_symlink(root_ / "lib/sub", root_ / "lib/alias");
  auto r = delete_folder_files(at("lib/alias"), DeleteMode::Permanent, app_, *db_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The path '" + at("lib/alias") + "' is a symbolic link, not a folder");
  EXPECT_TRUE(fs::exists(root_ / "lib/sub/a.wav"));
  auto g = db_->lock();
  auto st = g->conn().prepare("SELECT count(*) FROM files WHERE path = ?1");
  st->bind(1, at("lib/sub/a.wav"));
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->get_i64(0).value(), 1);
}

TEST_F(PathRefusals, RowsAreForgottenUnderTheSourceAsStoredWhenItIsReachedThroughALink) {
  // The source is stored through a link; the deletion names the same spelling.
  fs::create_directory_symlink(root_ / "lib", root_ / "lib_link");
  {
    auto g = db_->lock();
    auto& c = g->conn();
    ASSERT_TRUE(c.execute_batch("UPDATE folders SET path = '" + at("lib_link") + "'").ok());
    ASSERT_TRUE(c.execute_batch("UPDATE files SET path = replace(path, '" + at("lib") + "/', '" + at("lib_link") + "/')").ok());
  }
  auto r = delete_folder_files(at("lib_link/sub"), DeleteMode::Permanent, app_, *db_);
  ASSERT_TRUE(r.ok()) << r.error();
  DeleteSummary expected;
  expected.deleted = 1;
  EXPECT_EQ(util::to_json(r.value()), util::to_json(expected));
  EXPECT_FALSE(fs::exists(root_ / "lib/sub"));
}

}  // namespace
}  // namespace tolvy::commands
