// get_subdirs on a real temporary folder tree and a real library: which
// children are answered, in which order, which missing flags change, and
// when "missing-changed" goes out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/folders_tree.h"
#include "folders/tree.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"

namespace tolvy::commands {
namespace {

namespace fs = std::filesystem;

std::string changed(int marked, int restored) {
  return R"({"markedMissing":)" + std::to_string(marked) + R"(,"restored":)" + std::to_string(restored) +
         R"(,"unreadableAreas":0,"failed":false,"excludedFoldersSkipped":0})";
}

class SubdirTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    auto g = db_->lock();
    auto st = g->conn().prepare("INSERT INTO folders (path, added_at) VALUES (?1, 1)");
    st->bind(1, at("lib"));
    ASSERT_TRUE(st->run().ok());
  }

  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  // A library row; `on_disk` also writes the file.
  void row(const std::string& rel, bool missing, bool on_disk) {
    if (on_disk) test::write_file(root_ / rel, "RIFF");
    auto g = db_->lock();
    auto st = g->conn().prepare(
        "INSERT INTO files (folder_id, path, name, date_added, is_missing) VALUES (1, ?1, 'x.wav', 1, ?2)");
    st->bind(1, at(rel)).bind(2, missing ? 1 : 0);
    ASSERT_TRUE(st->run().ok()) << rel;
  }

  std::map<std::string, bool> missing_flags() {
    auto g = db_->lock();
    auto st = g->conn().prepare("SELECT path, is_missing FROM files");
    std::map<std::string, bool> out;
    while (st->step().value())
      out[st->get_text(0).value().substr(root_.string().size() + 1)] = st->get_i64(1).value() != 0;
    return out;
  }

  std::vector<std::string> subdirs(const std::string& rel) {
    auto r = get_subdirs(at(rel), app_, *db_);
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::string> out;
    if (r.ok())
      for (const auto& p : r.value()) out.push_back(p.substr(root_.string().size() + 1));
    return out;
  }

  test::TempDir tmp_;
  fs::path root_;
  test::FakePlatform platform_;
  App app_{platform_};
  std::shared_ptr<AppDb> db_ = test::make_app_db();
};

TEST_F(SubdirTree, ListsChildrenWithFilesAndSyncsMissingFlags) {
  fs::create_directories(root_ / "lib/Empty");             // on disk, nothing of the library in it
  test::write_file(root_ / "lib/Empty/notes.txt", "n");
  row("lib/beta/b.wav", false, true);
  row("lib/Alpha/a.wav", false, true);
  row("lib/c d/x.wav", false, true);
  row("lib/Zeta/z.wav", false, true);
  row("lib/\xc3\x89mile/e.wav", false, true);                // "Émile" sorts after "Zeta"
  row("lib/here.wav", false, true);
  row("lib/direct.wav", false, false);                     // deleted from disk
  row("lib/Alpha/deep/d.wav", true, true);                 // missing, back on disk, deep below
  row("lib/beta/now-dir.wav", true, false);                // missing, now a folder
  fs::create_directories(root_ / "lib/beta/now-dir.wav");
  row("lib/old/o1.wav", false, false);                     // a child gone from disk...
  row("lib/old/x/o2.wav", false, false);
  row("lib/old/x/o4.wav", true, false);                    // ...one of its files already missing
  row("lib/old b/o3.wav", false, false);                   // "old b" sorts before "old/"
  test::write_file(root_ / "outside/l.wav", "RIFF");
  fs::create_directory_symlink(root_ / "outside", root_ / "lib/link");
  row("lib/link/l.wav", false, false);                     // under a link: neither listed nor marked

  const std::vector<std::string> expected = {"lib/Alpha", "lib/beta", "lib/c d", "lib/Zeta", "lib/\xc3\x89mile"};
  EXPECT_EQ(subdirs("lib"), expected);
  EXPECT_EQ(platform_.event_names(), std::vector<std::string>{"missing-changed"});
  ASSERT_EQ(platform_.events().size(), 1u);
  EXPECT_EQ(platform_.events()[0].payload, changed(4, 1));
  EXPECT_EQ(missing_flags(), (std::map<std::string, bool>{
                                 {"lib/beta/b.wav", false},
                                 {"lib/Alpha/a.wav", false},
                                 {"lib/c d/x.wav", false},
                                 {"lib/Zeta/z.wav", false},
                                 {"lib/\xc3\x89mile/e.wav", false},
                                 {"lib/here.wav", false},
                                 {"lib/direct.wav", true},
                                 {"lib/Alpha/deep/d.wav", false},
                                 {"lib/beta/now-dir.wav", true},
                                 {"lib/old/o1.wav", true},
                                 {"lib/old/x/o2.wav", true},
                                 {"lib/old/x/o4.wav", true},
                                 {"lib/old b/o3.wav", true},
                                 {"lib/link/l.wav", false},
                             }));

  // Nothing changed on disk: the same answer and no event.
  platform_.clear_events();
  EXPECT_EQ(subdirs("lib"), expected);
  EXPECT_TRUE(platform_.events().empty());

  // The deleted file is back.
  test::write_file(root_ / "lib/direct.wav", "RIFF");
  EXPECT_EQ(subdirs("lib"), expected);
  ASSERT_EQ(platform_.events().size(), 1u);
  EXPECT_EQ(platform_.events()[0].payload, changed(0, 1));
  EXPECT_FALSE(missing_flags()["lib/direct.wav"]);

  // One level down: the restored deep file makes its folder worth showing;
  // the folder that used to be a file holds nothing of the library.
  platform_.clear_events();
  EXPECT_EQ(subdirs("lib/Alpha"), std::vector<std::string>{"lib/Alpha/deep"});
  EXPECT_EQ(subdirs("lib/beta/"), std::vector<std::string>{});
  EXPECT_TRUE(platform_.events().empty());
}

TEST_F(SubdirTree, AChildWhoseFilesAreAllMissingIsNotShown) {
  row("lib/Kept/k.wav", false, true);
  row("lib/Ghosts/g.wav", true, false);
  fs::create_directories(root_ / "lib/Ghosts");
  EXPECT_EQ(subdirs("lib"), std::vector<std::string>{"lib/Kept"});
  EXPECT_TRUE(platform_.events().empty());
}

TEST_F(SubdirTree, FolderGoneOrUnlistable) {
  row("lib/Gone/g.wav", false, false);
  EXPECT_EQ(subdirs("lib/Gone"), std::vector<std::string>{});
  EXPECT_TRUE(platform_.events().empty());
  EXPECT_FALSE(missing_flags()["lib/Gone/g.wav"]) << "a folder that is gone changes no flag";

  test::write_file(root_ / "lib/file.wav", "RIFF");
  auto not_dir = get_subdirs(at("lib/file.wav"), app_, *db_);
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error(), "Not a directory (os error 20)");

  auto empty = get_subdirs("", app_, *db_);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "The scan area path cannot be empty");

  db_->poison();
  // The lock is taken before the path is looked at.
  for (const std::string& path : {at("lib"), std::string()}) {
    auto poisoned = get_subdirs(path, app_, *db_);
    ASSERT_FALSE(poisoned.ok()) << "path '" << path << "'";
    EXPECT_EQ(poisoned.error(), kPoisoned) << "path '" << path << "'";
  }
}

TEST(SortSubdirs, ByFullyLowerCasedLastComponentKeepingListingOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> listed;
    std::vector<std::string> sorted;
  };
  const Row rows[] = {
      {"equal keys keep listing order", {"/r/beta", "/r/Alpha", "/r/alpha"}, {"/r/Alpha", "/r/alpha", "/r/beta"}},
      {"the other listing order", {"/r/alpha", "/r/beta", "/r/Alpha"}, {"/r/alpha", "/r/Alpha", "/r/beta"}},
      {"keys compare as bytes", {"/r/\xc3\xa9t\xc3\xa9", "/r/Zoo", "/r/\xc3\x89T\xc3\x89"},
       {"/r/Zoo", "/r/\xc3\xa9t\xc3\xa9", "/r/\xc3\x89T\xc3\x89"}},
      // Full mapping: capital sharp s lowers to "ß", after "ss".
      {"capital sharp s", {"/r/\xe1\xba\x9e" "a", "/r/SSb"}, {"/r/SSb", "/r/\xe1\xba\x9e" "a"}},
      {"only the last component counts", {"/z/a", "/a/b"}, {"/z/a", "/a/b"}},
  };
  for (const auto& r : rows) EXPECT_EQ(folders::sort_subdirs(r.listed), r.sorted) << r.name;

  const auto keys = folders::subdir_sort_keys({"/r/AbC", "/"});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (std::pair<std::string, std::size_t>{"abc", 0}));
  EXPECT_EQ(keys[1], (std::pair<std::string, std::size_t>{"", 1}));
}

}  // namespace
}  // namespace tolvy::commands
