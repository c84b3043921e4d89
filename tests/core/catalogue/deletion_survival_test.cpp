// Deletions that nothing can redirect: a folder swapped for a link to an
// outside folder while files are deleted, a source folder reached through a
// link that was re-pointed since it was added, and a file the library lists
// twice, which is no duplicate of itself. Real files, a real library and the
// real Trash in a temporary home.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/duplicate_removal.h"
#include "catalogue/duplicates.h"
#include "catalogue/file_delete.h"
#include "commands/file_delete.h"
#include "folders/exclusions.h"
#include "folders/registry.h"
#include "support/catalogue_edit.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::catalogue {
namespace {

namespace fs = std::filesystem;

// Every test of this file shares one temporary home with its own Trash.
[[maybe_unused]] const auto* const kHome = test::register_trash_home();

std::string name_of(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "f%03d.wav", i);
  return buf;
}

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) ++n;
  return n;
}

// Swaps two names again and again until stopped (RENAME_EXCHANGE is atomic:
// at every moment one name is the folder and the other the link).
class Swapper {
 public:
  Swapper(fs::path a, fs::path b) : a_(std::move(a)), b_(std::move(b)), thread_([this] { run(); }) {}
  ~Swapper() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }
  long swaps() const { return swaps_; }

 private:
  void run() {
    while (!stop_) {
      if (::syscall(SYS_renameat2, AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
    }
  }
  fs::path a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

// lib/sub holds the files the rows name; outside holds files of the same
// names; lib/swap is a link to outside that trades places with lib/sub.
TEST(DeletionRace, AFolderSwappedForALinkMeanwhileNeverLetsAnOutsideFileGo) {
  struct Row {
    const char* name;
    DeleteMode mode;
    int files;
  };
  const Row rows[] = {{"permanent", DeleteMode::Permanent, 400}, {"trash", DeleteMode::Trash, 200}};
  for (const auto& row : rows) {
    test::TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    test::EditLibrary lib;
    lib.platform.real_trash = true;
    const auto folder = lib.folder((root / "lib").string());
    std::vector<std::int64_t> ids;
    for (int i = 0; i < row.files; ++i) {
      test::write_file(root / "lib/sub" / name_of(i), "inside");
      test::write_file(root / "outside" / name_of(i), "outside");
      ids.push_back(lib.file_at(folder, (root / "lib/sub" / name_of(i)).string()));
    }
    fs::create_directory_symlink(root / "outside", root / "lib/swap");

    Result<DeleteSummary> r = err("not run");
    {
      Swapper swapper(root / "lib/sub", root / "lib/swap");
      while (swapper.swaps() < 10) std::this_thread::yield();
      r = commands::delete_files(ids, row.mode, lib.app, *lib.db);
      swapper.stop();
      ASSERT_GT(swapper.swaps(), 10) << row.name;
    }
    ASSERT_TRUE(r.ok()) << row.name << ": " << r.error();
    const fs::path real = fs::is_symlink(root / "lib/sub") ? root / "lib/swap" : root / "lib/sub";
    EXPECT_EQ(count_files(root / "outside"), static_cast<std::size_t>(row.files))
        << row.name << ": files outside every library folder were deleted";
    // What counts as deleted is exactly what left the library folder.
    EXPECT_EQ(r->deleted, row.files - static_cast<std::int64_t>(count_files(real))) << row.name;
    EXPECT_EQ(r->deleted + r->missing + r->failed, row.files) << row.name;
    EXPECT_EQ(lib.integers("SELECT COUNT(*) FROM files"), std::vector<std::int64_t>{row.files - r->deleted})
        << row.name;
  }
}

// A source folder added through a link: the link re-pointed afterwards makes
// no row delete a file of the new target, which was never scanned.
TEST(DeletionRace, ASourceLinkRepointedAfterItWasAddedAdmitsNothing) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  test::write_file(root / "real/a.wav", "scanned");
  test::write_file(root / "other/a.wav", "never scanned");
  fs::create_directory_symlink(root / "real", root / "via");
  test::EditLibrary lib;
  {
    auto g = lib.lock();
    ASSERT_TRUE(folders::register_folder(g.conn(), (root / "via").string(), 1700000000).ok());
  }
  const auto id = lib.file_at(1, (root / "via/a.wav").string());
  fs::remove(root / "via");
  fs::create_directory_symlink(root / "other", root / "via");

  for (auto mode : {DeleteMode::Permanent, DeleteMode::Trash}) {
    auto r = commands::delete_files({id}, mode, lib.app, *lib.db);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->failed, 1);
    EXPECT_EQ(r->error, "Путь '" + (root / "via/a.wav").string() + "' не принадлежит ни одной папке библиотеки");
  }
  EXPECT_EQ(test::read_file(root / "other/a.wav"), "never scanned");
  EXPECT_TRUE(lib.platform.trashed.empty());
}

// lib/a.wav is listed twice: as itself and, through the source alias (a link
// to lib), as alias/a.wav; lib/b.wav is a real copy of it.
class ListedTwice : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path());
    test::write_file(root_ / "lib/a.wav", "RIFF-same");
    fs::create_directory_symlink(root_ / "lib", root_ / "alias");
    lib_.platform.real_trash = true;
    lib_folder_ = lib_.folder((root_ / "lib").string());
    alias_folder_ = lib_.folder((root_ / "alias").string());
    a_ = add(lib_folder_, root_ / "lib/a.wav");
    twice_ = add(alias_folder_, root_ / "alias/a.wav");
  }
  std::int64_t add(std::int64_t folder, const fs::path& path) {
    test::FileRow r;
    r.folder_id = folder;
    r.path = path.string();
    r.name = path.filename().string();
    r.peak_abs = 0.5;
    r.rms_total = 0.25;
    return lib_.file(r);
  }
  DuplicateList duplicates() {
    auto g = lib_.lock();
    auto c = read_duplicate_candidates(g.conn());
    EXPECT_TRUE(c.ok()) << c.error();
    return group_duplicates(std::move(c).value());
  }
  std::vector<std::int64_t> ids_of(const DuplicateList& list) {
    std::vector<std::int64_t> out;
    for (const auto& row : list.rows) out.push_back(row.file.id);
    return out;
  }

  test::TempDir tmp_;
  fs::path root_;
  test::EditLibrary lib_;
  std::int64_t lib_folder_ = 0, alias_folder_ = 0, a_ = 0, twice_ = 0;
};

TEST_F(ListedTwice, AFileIsNoDuplicateOfItself) {
  const DuplicateList alone = duplicates();
  EXPECT_EQ(alone.groups, 0u);
  EXPECT_TRUE(alone.rows.empty());

  test::write_file(root_ / "lib/b.wav", "RIFF-same");
  const auto b = add(lib_folder_, root_ / "lib/b.wav");
  const DuplicateList with_copy = duplicates();
  EXPECT_EQ(with_copy.groups, 1u);
  // The row reached through the alias joins no group: only a.wav and b.wav.
  EXPECT_EQ(ids_of(with_copy), (std::vector<std::int64_t>{a_, b}));
}

TEST_F(ListedTwice, RemovingTheSecondListingNeverTakesTheSurvivorsFile) {
  auto g = lib_.lock();
  auto r = delete_duplicates(g.conn(), {DuplicateDeleteGroup{{twice_}, {a_}}}, DeleteMode::Trash, true,
                             lib_.platform);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 0);
  EXPECT_EQ(r->failed, 1);
  EXPECT_EQ(r->error, "The kept copy '" + (root_ / "lib/a.wav").string() +
                          "' is the same file on disk as a copy being removed; the copies of its group were not "
                          "removed");
  EXPECT_EQ(test::read_file(root_ / "lib/a.wav"), "RIFF-same");
  EXPECT_TRUE(lib_.platform.trashed.empty());
}

TEST_F(ListedTwice, RemovingOnlyTheLibraryRowOfTheSecondListingStaysPossible) {
  auto g = lib_.lock();
  auto r = delete_duplicates(g.conn(), {DuplicateDeleteGroup{{twice_}, {a_}}}, DeleteMode::LibraryOnly, false,
                             lib_.platform);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 1);
  EXPECT_TRUE(fs::exists(root_ / "lib/a.wav"));
}

// The entry checked is the entry moved: swapped at the last moment before
// the Trash takes it (a file for a link to an outside file, a folder for
// another folder), it stays where it is, and so do its rows.
TEST(SwappedAtTheMove, NothingButTheEntryCheckedGoesToTheTrash) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  test::write_file(root / "lib/Kits/k.wav", "checked");
  test::write_file(root / "lib/Other/o.wav", "other");
  test::write_file(root / "outside/precious.wav", "precious");
  test::EditLibrary lib;
  lib.platform.real_trash = true;
  const auto folder = lib.folder((root / "lib").string());
  const auto k = lib.file_at(folder, (root / "lib/Kits/k.wav").string());
  const auto o = lib.file_at(folder, (root / "lib/Other/o.wav").string());

  lib.platform.before_trash_at = [&] {
    fs::rename(root / "lib/Kits/k.wav", root / "lib/Kits/k.real");
    fs::create_symlink(root / "outside/precious.wav", root / "lib/Kits/k.wav");
  };
  {
    auto g = lib.lock();
    auto r = delete_file_rows(g.conn(), {k}, DeleteMode::Trash, lib.platform);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->deleted, 0);
    EXPECT_EQ(r->failed, 1);
    EXPECT_NE(r->error->find(paths::kEntryChanged), std::string::npos) << *r->error;
  }
  EXPECT_TRUE(fs::is_symlink(root / "lib/Kits/k.wav"));
  EXPECT_EQ(test::read_file(root / "outside/precious.wav"), "precious");
  EXPECT_EQ(test::read_file(root / "lib/Kits/k.real"), "checked");

  lib.platform.before_trash_at = [&] {
    fs::rename(root / "lib/Kits", root / "lib/Kits.real");
    fs::rename(root / "lib/Other", root / "lib/Kits");
  };
  {
    auto g = lib.lock();
    auto r = folders::delete_folder_files(g.conn(), (root / "lib/Kits").string(), DeleteMode::Trash, lib.platform);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(paths::kEntryChanged), std::string::npos) << r.error();
  }
  EXPECT_EQ(test::read_file(root / "lib/Kits/o.wav"), "other");
  EXPECT_EQ(test::read_file(root / "lib/Kits.real/k.real"), "checked");
  EXPECT_EQ(lib.integers("SELECT COUNT(*) FROM files WHERE id IN (" + std::to_string(k) + "," + std::to_string(o) + ")"),
            std::vector<std::int64_t>{2});
}

}  // namespace
}  // namespace tolvy::catalogue
