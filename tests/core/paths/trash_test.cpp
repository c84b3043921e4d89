// The freedesktop Trash relative to a folder descriptor, with the home Trash
// in a temporary XDG_DATA_HOME on the same device as the test folders.
#include "paths/trash.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "paths/held_path.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const kHome = test::register_trash_home();

TEST(TrashAt, TwoFilesOfOneNameGetTwoPlacesAndTheirInfo) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path trash = test::trash_home().trash();
  const auto before = test::names_in(trash / "files").size();
  for (const char* folder : {"one", "two"}) {
    test::write_file(root / folder / "Kick Ä.wav", folder);
    UniqueFd dir(::open((root / folder).c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(dir.valid());
    const auto identity = entry_identity(dir.get(), "Kick Ä.wav");
    ASSERT_TRUE(identity);
    Status s = trash_entry_at(dir.get(), "Kick Ä.wav", (root / folder / "Kick Ä.wav").string(), *identity);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_FALSE(fs::exists(root / folder / "Kick Ä.wav"));
  }
  const auto files = test::names_in(trash / "files");
  ASSERT_EQ(files.size(), before + 2);
  for (const auto& name : files) {
    if (name.rfind("Kick ", 0) != 0) continue;
    const std::string info = test::read_file(trash / "info" / (name + ".trashinfo"));
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + root.string() + "/", 0), 0u) << info;
    EXPECT_NE(info.find("/Kick%20%C3%84.wav\nDeletionDate="), std::string::npos) << info;
  }
}

TEST(TrashAt, WhatCannotGoStaysAndLeavesNoInfo) {
  test::TempDir tmp;
  const fs::path trash = test::trash_home().trash();
  const auto infos = test::names_in(trash / "info").size();
  UniqueFd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
  Status gone = trash_entry_at(dir.get(), "none.wav", (tmp.path() / "none.wav").string(), FileIdentity{});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Unable to trash file " + (tmp.path() / "none.wav").string() +
                              ": No such file or directory (os error 2)");
  Status dots = trash_entry_at(dir.get(), "..", tmp.str(), FileIdentity{});
  ASSERT_FALSE(dots.ok());
  // An entry that is not the one checked stays where it is.
  test::write_file(tmp.path() / "other.wav", "x");
  Status other = trash_entry_at(dir.get(), "other.wav", (tmp.path() / "other.wav").string(), FileIdentity{1, 1});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "Unable to trash file " + (tmp.path() / "other.wav").string() + ": " + kEntryChanged);
  EXPECT_TRUE(fs::exists(tmp.path() / "other.wav"));
  EXPECT_EQ(test::names_in(trash / "info").size(), infos);
}

UniqueFd open_dir(const fs::path& p) { return UniqueFd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

FileIdentity identity_of_entry(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

std::size_t count_lines_with(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Sample kits reuse names: a thousand and ten files of one name, from as
// many folders, all go, under names the other tools list and restore.
TEST(TrashAt, AnyNumberOfFilesOfOneName) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path trash = test::trash_home().trash();
  constexpr int kFiles = 1010;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path folder = root / ("kit" + std::to_string(i));
    test::write_file(folder / "Rim.wav", std::to_string(i));
    UniqueFd dir = open_dir(folder);
    Status s = trash_entry_at(dir.get(), "Rim.wav", (folder / "Rim.wav").string());
    ASSERT_TRUE(s.ok()) << i << ": " << s.error();
  }
  std::size_t numbered = 0, suffixed = 0;
  for (const auto& name : test::names_in(trash / "files")) {
    if (!name.starts_with("Rim") || !name.ends_with(".wav")) continue;
    ASSERT_TRUE(fs::exists(trash / "info" / (name + ".trashinfo"))) << name;
    const std::string middle = name.substr(3, name.size() - 7);
    if (middle.empty() || (middle.size() <= 5 && middle.find_first_not_of(".0123456789") == std::string::npos))
      ++numbered;
    else
      ++suffixed;
  }
  EXPECT_EQ(numbered, 1000u);
  EXPECT_EQ(suffixed, 10u);

  const test::ToolRun list = test::run_tool("trash-list", root);
  ASSERT_EQ(list.status, 0) << "trash-list (trash-cli) must be installed: " << list.output;
  EXPECT_EQ(count_lines_with(list.output, " " + root.string() + "/kit"), static_cast<std::size_t>(kFiles));
  // The last ones went under a unique name; it restores to its own folder.
  const fs::path last = root / ("kit" + std::to_string(kFiles - 1));
  const test::ToolRun restore = test::run_tool("trash-restore", last, "0\n");
  ASSERT_EQ(restore.status, 0) << restore.output;
  EXPECT_EQ(test::read_file(last / "Rim.wav"), std::to_string(kFiles - 1));
}

TEST(TrashAt, NamesInTheTrashFitAFileName) {
  struct Case {
    std::string name;
    int n;
    std::string expected;  // "" when only the shape is checked
  };
  const std::string long_stem(300, 'k');
  const std::string cyrillic_stem = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "\xD0\x91";  // "Б", two bytes
    return s;
  }();
  const std::vector<Case> cases = {
      {"Kick.wav", 1, "Kick.wav"},
      {"Kick.wav", 2, "Kick.2.wav"},
      {"Kick.wav", 1000, "Kick.1000.wav"},
      {"Kick", 3, "Kick.3"},
      {".hidden", 2, ".hidden.2"},
      {"Loop.120.wav", 2, "Loop.120.2.wav"},
      {long_stem + ".wav", 1, ""},
      {long_stem + ".wav", 7, ""},
      {cyrillic_stem + ".wav", 1, ""},
      {cyrillic_stem + ".wav", 1001, ""},
  };
  for (const auto& c : cases) {
    const std::string got = trash_name(c.name, c.n, 1000);
    SCOPED_TRACE(c.name.substr(0, 20) + " try " + std::to_string(c.n));
    EXPECT_LE(got.size() + std::string(".trashinfo").size(), 255u);
    EXPECT_TRUE(got.ends_with(".wav") || !c.name.ends_with(".wav")) << got;
    if (!c.expected.empty()) {
      EXPECT_EQ(got, c.expected);
    }
    // Never half a UTF-8 sequence: the cut leaves whole two-byte letters.
    if (c.name.starts_with("\xD0")) {
      const std::string stem = got.substr(0, got.find('.'));
      EXPECT_EQ(stem.size() % 2, 0u) << got;
    }
  }
  const std::string a = trash_name("Kick.wav", 1001, 1000);
  const std::string b = trash_name("Kick.wav", 1001, 1000);
  EXPECT_NE(a, b) << "unique names past the numbered ones";
  EXPECT_TRUE(a.starts_with("Kick.") && a.ends_with(".wav") && a.size() == 8 + 17) << a;

  // A file of the longest name the file system allows still goes, and its
  // record keeps the whole name.
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const std::string longest = std::string(251, 'k') + ".wav";
  test::write_file(root / longest, "long");
  UniqueFd dir = open_dir(root);
  Status s = trash_entry_at(dir.get(), longest, (root / longest).string());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_FALSE(fs::exists(root / longest));
}

// What an interrupted move leaves: a .trashinfo without its entry. Removed
// once it is over a minute old; a younger one may be a move in flight.
TEST(TrashInfoCleanup, RemovesOnlyOldInfosWithoutTheirEntry) {
  struct Case {
    const char* info;       // the .trashinfo's name
    std::time_t age;        // seconds since it was written
    bool entry;             // its files/ entry exists
    bool kept;
  };
  const std::vector<Case> cases = {
      {"fresh.wav.trashinfo", 0, false, true},
      {"in-flight.wav.trashinfo", 59, false, true},
      {"a-minute.wav.trashinfo", 60, false, true},
      {"old.wav.trashinfo", 61, false, false},
      {"older.wav.trashinfo", 86400, false, false},
      {"moved.wav.trashinfo", 86400, true, true},
      {"not-an-info.wav", 86400, false, true},
  };
  test::TempDir tmp;
  fs::create_directories(tmp / "files");
  fs::create_directories(tmp / "info");
  const std::time_t now = std::time(nullptr);
  for (const auto& c : cases) {
    const fs::path info = tmp / "info" / c.info;
    test::write_file(info, "[Trash Info]\nPath=/x\nDeletionDate=2024-01-01T00:00:00\n");
    const struct timespec times[2] = {{now - c.age, 0}, {now - c.age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, info.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    std::string entry = c.info;
    entry = entry.substr(0, entry.size() - std::string(".trashinfo").size());
    if (c.entry) test::write_file(tmp / "files" / entry, "x");
  }
  UniqueFd info = open_dir(tmp / "info");
  UniqueFd files = open_dir(tmp / "files");
  EXPECT_EQ(remove_interrupted_infos(info.get(), files.get(), now), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(tmp / "info" / c.info), c.kept) << c.info;
}

// The next trashing into a trash clears what an interrupted move of an
// earlier run left there, and only that.
TEST(TrashInfoCleanup, TheNextUseOfATrashClearsIt) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path trash = root / "data" / "Trash";
  test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  const std::time_t now = std::time(nullptr);
  test::write_file(trash / "info" / "phantom.wav.trashinfo", "[Trash Info]\nPath=/gone\n");
  test::write_file(trash / "info" / "young.wav.trashinfo", "[Trash Info]\nPath=/going\n");
  const struct timespec old[2] = {{now - 3600, 0}, {now - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (trash / "info" / "phantom.wav.trashinfo").c_str(), old, 0), 0);
  test::write_file(root / "kit" / "Kick.wav", "kick");
  UniqueFd kit = open_dir(root / "kit");
  ASSERT_TRUE(trash_entry_at(kit.get(), "Kick.wav", (root / "kit" / "Kick.wav").string()).ok());
  EXPECT_EQ(test::names_in(trash / "info"), (std::vector<std::string>{"Kick.wav.trashinfo", "young.wav.trashinfo"}));
}

// The object moved is the one the caller checked: an entry swapped for a
// link before the move stays where it is, and nothing is trashed.
TEST(TrashAt, AnEntrySwappedForALinkIsNotTrashed) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  test::write_file(root / "kit" / "Kick.wav", "kick");
  test::write_file(root / "outside" / "Keep.wav", "keep");
  const FileIdentity checked = identity_of_entry(root / "kit" / "Kick.wav");
  fs::rename(root / "kit" / "Kick.wav", root / "kit" / "moved.wav");
  fs::create_symlink(root / "outside" / "Keep.wav", root / "kit" / "Kick.wav");
  const fs::path trash = test::trash_home().trash();
  const auto infos = test::names_in(trash / "info");

  UniqueFd kit = open_dir(root / "kit");
  Status s = trash_entry_at(kit.get(), "Kick.wav", (root / "kit" / "Kick.wav").string(), checked);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Unable to trash file " + (root / "kit" / "Kick.wav").string() + ": " + kEntryChanged);
  EXPECT_TRUE(fs::is_symlink(root / "kit" / "Kick.wav"));
  EXPECT_EQ(test::read_file(root / "outside" / "Keep.wav"), "keep");
  EXPECT_EQ(test::names_in(trash / "info"), infos);
}

// The same while a link is swapped in and out of the entry's name during
// the call: whatever happens, no link reaches the Trash, the file is either
// trashed or still in its folder, and every info has its entry.
TEST(TrashAt, ALinkSwappedInDuringTheMoveNeverStaysInTheTrash) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  test::TempDir trash_root;
  fs::create_directories(trash_root / "files");
  fs::create_directories(trash_root / "info");
  TrashDir trash{open_dir(trash_root / "files"), open_dir(trash_root / "info"), std::nullopt};
  UniqueFd kit_fd;
  int trashed = 0, refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const fs::path kit = root / ("kit" + std::to_string(trial));
    test::write_file(kit / "Kick.wav", "kick");
    fs::create_symlink("/etc/hostname", kit / "decoy");
    const FileIdentity checked = identity_of_entry(kit / "Kick.wav");
    kit_fd = open_dir(kit);
    std::atomic<bool> stop{false};
    const int fd = kit_fd.get();
    std::thread swapper([&] {
      while (!stop.load()) ::syscall(SYS_renameat2, fd, "Kick.wav", fd, "decoy", RENAME_EXCHANGE);
    });
    Status s = trash_entry_into(trash, fd, "Kick.wav", (kit / "Kick.wav").string(), checked);
    stop = true;
    swapper.join();
    if (s.ok()) {
      ++trashed;
    } else {
      ++refused;
      ASSERT_EQ(s.error(), "Unable to trash file " + (kit / "Kick.wav").string() + ": " + kEntryChanged);
      // Both are still in the folder, under one name or the other.
      EXPECT_EQ(test::names_in(kit), (std::vector<std::string>{"Kick.wav", "decoy"}));
    }
  }
  for (const auto& name : test::names_in(trash_root / "files")) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(trash_root / "files" / name))) << name;
    EXPECT_TRUE(fs::exists(trash_root / "info" / (name + ".trashinfo"))) << name;
  }
  EXPECT_EQ(test::names_in(trash_root / "files").size(), static_cast<std::size_t>(trashed));
  EXPECT_EQ(test::names_in(trash_root / "info").size(), static_cast<std::size_t>(trashed));
  EXPECT_EQ(trashed + refused, 300);
}

}  // namespace
}  // namespace tolvy::paths
