// Every kind of entry a library deletion can hand the Trash — a file, a
// folder with its contents, a symbolic link — goes whole, with its record, and
// a link takes nothing of its target along.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "paths/held_path.h"
#include "paths/trash.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

// Its initializer runs before the test bodies, so the trash home is registered by the time they
// call test::trash_home(). Nothing here reads the pointer.
[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// The .trashinfo file whose Path= names `original`, or an empty path.
fs::path info_for(const fs::path& original) {
  const fs::path infos = test::trash_home().trash() / "info";
  for (const auto& name : test::names_in(infos)) {
    // The record is found by its content, since its file name alone doesn't tell the original
    // folder. The newline closing the search text keeps /x/Pack from matching /x/Pack/b.wav. The
    // text is compared as written, so a caller must pass the path already percent-encoded.
    std::string text = test::read_file(infos / name);
    if (text.find("Path=" + original.string() + "\n") != std::string::npos) return infos / name;
  }
  return {};
}

// Trashes `entry` relative to its folder's descriptor, as a deletion does.
Status trash(const fs::path& entry) {
  // O_DIRECTORY makes the open fail unless the parent is a folder. The descriptor stays open
  // through the call below and closes on return.
  UniqueFd parent(::open(entry.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return err("no parent folder");
  return trash_entry_at(parent.get(), entry.filename().string(), entry.string());
}

TEST(TrashKinds, FileLeavesItsPlaceAndAppearsInTheTrashWithItsInfo) {
  test::TempDir work;
  fs::path file = work / "Kick 01.wav";
  test::write_file(file, "RIFF-bytes");

  Status s = trash(file);
  ASSERT_TRUE(s.ok()) << s.error();

  EXPECT_FALSE(fs::exists(file));
  // Path= holds the percent-encoded form, so the space in "Kick 01.wav" is looked up as %20.
  fs::path info = info_for(fs::path(work.str()) / "Kick%2001.wav");
  ASSERT_FALSE(info.empty()) << "no .trashinfo names the file";
  EXPECT_EQ(info.extension(), ".trashinfo");
  EXPECT_NE(test::read_file(info).find("DeletionDate="), std::string::npos);
  // stem() drops only the last extension: "Kick 01.wav.trashinfo" gives "Kick 01.wav", the entry's
  // name under files/.
  fs::path stored = test::trash_home().trash() / "files" / info.stem();
  ASSERT_TRUE(fs::is_regular_file(stored));
  EXPECT_EQ(test::read_file(stored), "RIFF-bytes");
}

TEST(TrashKinds, FolderGoesWithEverythingInIt) {
  test::TempDir work;
  fs::path folder = work / "Pack";
  test::write_file(folder / "Drums" / "a.wav", "a");
  test::write_file(folder / "b.wav", "b");

  Status s = trash(folder);
  ASSERT_TRUE(s.ok()) << s.error();

  EXPECT_FALSE(fs::exists(folder));
  fs::path info = info_for(folder);
  ASSERT_FALSE(info.empty());
  fs::path stored = test::trash_home().trash() / "files" / info.stem();
  EXPECT_EQ(test::read_file(stored / "Drums" / "a.wav"), "a");
  EXPECT_EQ(test::read_file(stored / "b.wav"), "b");
}

TEST(TrashKinds, SymbolicLinkGoesItselfAndItsTargetStays) {
  test::TempDir work;
  fs::path target = work / "target.wav";
  fs::path link = work / "link.wav";
  test::write_file(target, "keep me");
  fs::create_symlink(target, link);

  Status s = trash(link);
  ASSERT_TRUE(s.ok()) << s.error();

  // symlink_status looks at the link itself; plain exists(link) would follow it and also report
  // false for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(test::read_file(target), "keep me");
  EXPECT_FALSE(info_for(link).empty());
  EXPECT_TRUE(info_for(target).empty());
}

TEST(TrashKinds, RefusalsChangeNothing) {
  test::TempDir work;
  // A count is compared, not emptiness, because other tests trash into the same home.
  const std::size_t before = test::names_in(test::trash_home().trash() / "files").size();
  // The first path has a parent, so trash_entry_at refuses it; the second already fails at the
  // helper's open.
  for (const fs::path& p : {work / "gone.wav", work / "no" / "such" / "x.wav"}) {
    Status s = trash(p);
    ASSERT_FALSE(s.ok()) << p;
    EXPECT_FALSE(s.error().empty()) << p;
  }
  EXPECT_EQ(test::names_in(test::trash_home().trash() / "files").size(), before);
  EXPECT_TRUE(fs::exists(work.path()));
}

}  // namespace
}  // namespace tolvy::paths
