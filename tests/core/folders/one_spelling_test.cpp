// One folder is one folder whatever its spelling: a second spelling of a
// source ("/x//real", a link to it) is refused as already added or taken as
// an area of that source, and a folder deletion named through a link inside
// the library never takes the folder the link points to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folders/exclusions.h"
#include "folders/guard.h"
#include "folders/registry.h"
#include "records/json.h"
#include "support/catalogue_edit.h"
#include "support/temp.h"
#include "support/trash_home.h"
#include "util/json.h"

namespace tolvy::folders {
namespace {

namespace fs = std::filesystem;

// A Trash of its own, should anything reach it.
[[maybe_unused]] const auto* const kHome = test::register_trash_home();

std::string answer(const Result<AddFolderResult>& r) { return r.ok() ? util::to_json(r.value()) : r.error(); }

// Column 0 of every row as text.
std::vector<std::string> texts(test::EditLibrary& lib, const std::string& query) {
  auto g = lib.lock();
  auto st = std::move(g->prepare(query)).value();
  std::vector<std::string> out;
  while (st.step().value()) out.push_back(st.get_text(0).value());
  return out;
}

class OneSpelling : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    fs::create_directories(root_ / "x/real/Drums");
    fs::create_directory_symlink(root_ / "x/real", root_ / "link");
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  Result<AddFolderResult> add(const std::string& picked) {
    auto g = lib_.lock();
    return register_folder(g.conn(), picked, 1700000000);
  }
  std::vector<std::string> sources() { return texts(lib_, "SELECT path FROM folders ORDER BY id"); }

  test::TempDir tmp_;
  fs::path root_;
  test::EditLibrary lib_;
};

TEST_F(OneSpelling, EverySpellingOfAnAddedFolderIsThatFolder) {
  ASSERT_EQ(answer(add(at("x/real"))), R"({"kind":"added","folderId":1,"absorbed":[]})");
  struct Row {
    const char* name;
    std::string picked;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"a doubled separator", root_.string() + "/x//real", "This folder is already added"},
      {"a trailing separator", at("x/real") + "/", "This folder is already added"},
      {"a link to it", at("link"), "This folder is already added"},
      {"a folder inside it, through the link", at("link/Drums"),
       R"({"kind":"inside","folderId":1,"rootPath":")" + at("x/real") + R"(","path":")" + at("x/real/Drums") +
           R"("})"},
      {"a folder inside it, doubled separator", root_.string() + "/x//real/Drums",
       R"({"kind":"inside","folderId":1,"rootPath":")" + at("x/real") + R"(","path":")" + at("x/real/Drums") +
           R"("})"},
  };
  for (const auto& row : rows) EXPECT_EQ(answer(add(row.picked)), row.answer) << row.name;
  EXPECT_EQ(sources(), std::vector<std::string>{at("x/real")});
}

TEST_F(OneSpelling, AnExcludedSourceComesBackUnderAnotherSpelling) {
  ASSERT_TRUE(add(at("x/real")).ok());
  {
    auto g = lib_.lock();
    ASSERT_TRUE(exclude_folder(g.conn(), at("x/real"), 5).ok());
  }
  EXPECT_EQ(answer(add(at("link"))), R"({"kind":"added","folderId":1,"absorbed":[]})");
  EXPECT_TRUE(texts(lib_, "SELECT path FROM excluded_folders").empty());
  EXPECT_EQ(sources(), std::vector<std::string>{at("x/real")});
}

TEST_F(OneSpelling, ASourceAddedThroughALinkRefusesItsTarget) {
  ASSERT_TRUE(add(at("link")).ok());
  EXPECT_EQ(answer(add(at("x/real"))), "This folder is already added");
  // An area of it keeps the source's spelling, under which its rows are kept.
  EXPECT_EQ(answer(add(at("x/real/Drums"))), R"({"kind":"inside","folderId":1,"rootPath":")" + at("link") +
                                                 R"(","path":")" + at("link/Drums") + R"("})");
  EXPECT_EQ(sources(), std::vector<std::string>{at("link")});
}

TEST_F(OneSpelling, AFolderAboveASourceSpelledOtherwiseAbsorbsItAndRespellsItsRows) {
  ASSERT_TRUE(add(at("link/Drums")).ok());
  lib_.file_at(1, at("link/Drums/k.wav"));
  EXPECT_EQ(answer(add(root_.string() + "/x/real")),
            R"({"kind":"added","folderId":2,"absorbed":[")" + at("link/Drums") + R"("]})");
  EXPECT_EQ(sources(), std::vector<std::string>{at("x/real")});
  EXPECT_EQ(texts(lib_, "SELECT path || ' ' || folder_id FROM files"),
            std::vector<std::string>{at("x/real/Drums/k.wav") + " 2"});
}

// lib is the source with Keep/k.wav; lib/Sub is a link to lib/Keep.
class LinkedSubFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    test::write_file(root_ / "lib/Keep/k.wav", "RIFF");
    test::write_file(root_ / "lib/top.wav", "RIFF");
    fs::create_directory_symlink(root_ / "lib/Keep", root_ / "lib/Sub");
    lib_.platform.real_trash = true;
    const auto folder = lib_.folder(at("lib"));
    lib_.file_at(folder, at("lib/Keep/k.wav"));
    lib_.file_at(folder, at("lib/top.wav"));
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  test::TempDir tmp_;
  fs::path root_;
  test::EditLibrary lib_;
};

TEST_F(LinkedSubFolder, DeletingTheLinkNeverTakesTheFolderItPointsTo) {
  for (auto mode : {DeleteMode::Permanent, DeleteMode::Trash}) {
    Result<DeleteSummary> r = [&] {
      auto g = lib_.lock();
      return delete_folder_files(g.conn(), at("lib/Sub"), mode, lib_.platform);
    }();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The path '" + at("lib/Sub") + "' is a symbolic link, not a folder");
    EXPECT_TRUE(fs::exists(root_ / "lib/Keep/k.wav"));
    EXPECT_TRUE(fs::is_symlink(root_ / "lib/Sub"));
    EXPECT_EQ(lib_.integers("SELECT COUNT(*) FROM files"), std::vector<std::int64_t>{2});
  }
  EXPECT_TRUE(lib_.platform.trashed.empty());
}

// The guard's approval and the disk step are two moments: a folder on the
// way swapped for a link to an outside folder in between fails the step.
TEST_F(LinkedSubFolder, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
  test::write_file(root_ / "outside/Keep/k.wav", "precious");
  auto g = lib_.lock();
  auto approved = approve_disk_path(g.conn(), at("lib/Keep/k.wav"), DeleteMode::Permanent);
  ASSERT_TRUE(approved.ok()) << approved.error();
  fs::rename(root_ / "lib/Keep", root_ / "lib/Keep.real");
  fs::create_directory_symlink(root_ / "outside/Keep", root_ / "lib/Keep");
  auto held = hold_approved(approved.value());
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error(), "Too many levels of symbolic links (os error 40)");
}

}  // namespace
}  // namespace tolvy::folders
