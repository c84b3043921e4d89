// The freedesktop Trash relative to a folder descriptor, with the home Trash
// in a temporary XDG_DATA_HOME on the same device as the test folders.
#include "paths/trash.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "paths/held_path.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const kHome = test::register_trash_home();

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TrashAt, TwoFilesOfOneNameGetTwoPlacesAndTheirInfo) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path trash = test::trash_home().trash();
  const auto before = names_in(trash / "files").size();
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
  const auto files = names_in(trash / "files");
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
  const auto infos = names_in(trash / "info").size();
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
  EXPECT_EQ(names_in(trash / "info").size(), infos);
}

}  // namespace
}  // namespace tolvy::paths
