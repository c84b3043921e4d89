// Reaching entries without following links, on real temporary folders.
#include "paths/held_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

// Gives each test a small tree: lib/sub/a.wav inside, outside/a.wav beside it, and lib/link
// leading from one to the other. The two files share a name but not their content, so a walk or a
// removal that followed the link would show.
class Held : public ::testing::Test {
 protected:
  void SetUp() override {
    // hold_entry refuses links on the way, so the base must be free of them. With a temporary
    // folder that is itself reached through a link, valid paths would be refused as well.
    root_ = fs::canonical(tmp_.path());
    test::write_file(root_ / "lib/sub/a.wav", "inside");
    test::write_file(root_ / "outside/a.wav", "outside");
    fs::create_directory_symlink(root_ / "outside", root_ / "lib/link");
  }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }

  test::TempDir tmp_;
  fs::path root_;
};

TEST_F(Held, TheParentIsHeldAndTheNameKept) {
  auto held = hold_entry(at("lib/sub/a.wav"));
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_EQ(held->name, "a.wav");
  struct stat st {};
  // The lookup starts from the held descriptor and not from a path, which shows that the
  // descriptor really is the folder containing a.wav.
  ASSERT_EQ(::fstatat(held->parent.get(), "a.wav", &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The link row and the dot-dot row would both reach an existing file under ordinary path
// resolution, so their errors come from the rules of the walk and not from something missing.
// Malformed paths share EINVAL, while the other rows keep the error of the step that failed.
TEST_F(Held, RefusalsOfTheWalk) {
  struct Row {
    const char* name;
    std::string path;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"a link on the way", at("lib/link/a.wav"), "Too many levels of symbolic links (os error 40)"},
      {"a file on the way", at("lib/sub/a.wav/x"), "Not a directory (os error 20)"},
      {"a missing folder", at("lib/none/a.wav"), "No such file or directory (os error 2)"},
      {"relative", "lib/sub/a.wav", "Invalid argument (os error 22)"},
      {"the root", "/", "Invalid argument (os error 22)"},
      {"a dot-dot component", at("lib/sub/../sub/a.wav"), "Invalid argument (os error 22)"},
  };
  for (const auto& row : rows) {
    auto held = hold_entry(row.path);
    ASSERT_FALSE(held.ok()) << row.name;
    EXPECT_EQ(held.error(), row.error) << row.name;
  }
}

TEST_F(Held, AFolderOnTheWayMustBeTheOneChecked) {
  // The number of components in the path of "lib" tells the walk at which folder to compare
  // identities; "sub" and the file name come after it.
  const auto depth = path_components(at("lib")).size();
  const auto lib = identity_of(at("lib"));
  const auto other = identity_of(at("outside"));
  ASSERT_TRUE(lib && other);
  EXPECT_TRUE(hold_entry(at("lib/sub/a.wav"), WalkCheck{depth, *lib}).ok());
  // The path is unchanged and exists, but the identity expected at that depth belongs to
  // "outside". The mismatch is reported as if the entry were not there.
  auto refused = hold_entry(at("lib/sub/a.wav"), WalkCheck{depth, *other});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "No such file or directory (os error 2)");
}

TEST_F(Held, RemovingATreeRemovesLinksInsideButNeverFollowsThem) {
  test::write_file(root_ / "lib/sub/deep/b.wav", "b");
  fs::create_directory_symlink(root_ / "outside", root_ / "lib/sub/deep/out");
  fs::create_symlink(root_ / "outside/a.wav", root_ / "lib/sub/file-link.wav");
  auto held = hold_entry(at("lib/sub"));
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_TRUE(remove_tree_at(held->parent.get(), held->name).ok());
  // symlink_status looks at the name itself, so a link left behind under it would count as still
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "lib/sub")));
  EXPECT_EQ(test::read_file(root_ / "outside/a.wav"), "outside");

  // A link or a file is no tree: refused, left as it is.
  auto link = hold_entry(at("lib/link"));
  // Holding the entry succeeds because only the folders before the last name must not be links. It
  // is remove_tree_at that refuses the link.
  ASSERT_TRUE(link.ok());
  auto r = remove_tree_at(link->parent.get(), link->name);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_symlink(root_ / "lib/link"));
}

// Removal by identity: only the entry that was checked goes; anything put
// in its place since stays, under its own name.
TEST(RemoveByIdentity, OnlyTheEntryCheckedGoes) {
  test::TempDir tmp;
  test::write_file(tmp / "a.wav", "checked");
  test::write_file(tmp / "elsewhere.wav", "precious");
  fs::create_directories(tmp / "dir/sub");
  test::write_file(tmp / "dir/sub/x.wav", "x");
  fs::create_directories(tmp / "other/sub");
  test::write_file(tmp / "other/sub/y.wav", "y");
  UniqueFd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());
  // Both identities are taken before any swap. A rename keeps an entry's identity, which is why
  // the originals are accepted again once they are moved back.
  const auto file = entry_identity(dir.get(), "a.wav");
  const auto folder = entry_identity(dir.get(), "dir");
  ASSERT_TRUE(file && folder);

  // The file swapped for another, and for a link to another: refused.
  fs::rename(tmp / "a.wav", tmp / "a.kept");
  fs::copy_file(tmp / "elsewhere.wav", tmp / "a.wav");
  Status s = remove_file_at(dir.get(), "a.wav", *file);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), kEntryChanged);
  EXPECT_EQ(test::read_file(tmp / "a.wav"), "precious");
  fs::remove(tmp / "a.wav");
  fs::create_symlink(tmp / "elsewhere.wav", tmp / "a.wav");
  EXPECT_FALSE(remove_file_at(dir.get(), "a.wav", *file).ok());
  EXPECT_TRUE(fs::is_symlink(tmp / "a.wav"));
  // Back in place, it goes, and nothing is left aside.
  fs::remove(tmp / "a.wav");
  fs::rename(tmp / "a.kept", tmp / "a.wav");
  s = remove_file_at(dir.get(), "a.wav", *file);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_FALSE(fs::exists(tmp / "a.wav"));
  EXPECT_EQ(test::read_file(tmp / "elsewhere.wav"), "precious");
  // A full listing is used because a removal that left an entry under some other name would not be
  // noticed by checking a.wav alone. It is sorted since directory_iterator promises no order.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dir", "elsewhere.wav", "other"}));

  // A folder swapped for another: refused before anything inside goes.
  fs::rename(tmp / "dir", tmp / "dir.kept");
  // The replacement has the same shape, a "sub" folder with one file, so only its identity tells
  // it from the folder that was checked.
  fs::rename(tmp / "other", tmp / "dir");
  s = remove_tree_at(dir.get(), "dir", *folder);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), kEntryChanged);
  EXPECT_TRUE(fs::exists(tmp / "dir/sub/y.wav"));
  // The replacement has to move out first: a rename onto a folder that is not empty fails.
  fs::rename(tmp / "dir", tmp / "other");
  fs::rename(tmp / "dir.kept", tmp / "dir");
  s = remove_tree_at(dir.get(), "dir", *folder);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_FALSE(fs::exists(tmp / "dir"));
  EXPECT_TRUE(fs::exists(tmp / "other/sub/y.wav"));
}

}  // namespace
}  // namespace tolvy::paths
