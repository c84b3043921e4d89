// Reaching entries without following links, on real temporary folders.
#include "paths/held_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

class Held : public ::testing::Test {
 protected:
  void SetUp() override {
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
  ASSERT_EQ(::fstatat(held->parent.get(), "a.wav", &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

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
  const auto depth = path_components(at("lib")).size();
  const auto lib = identity_of(at("lib"));
  const auto other = identity_of(at("outside"));
  ASSERT_TRUE(lib && other);
  EXPECT_TRUE(hold_entry(at("lib/sub/a.wav"), WalkCheck{depth, *lib}).ok());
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
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "lib/sub")));
  EXPECT_EQ(test::read_file(root_ / "outside/a.wav"), "outside");

  // A link or a file is no tree: refused, left as it is.
  auto link = hold_entry(at("lib/link"));
  ASSERT_TRUE(link.ok());
  auto r = remove_tree_at(link->parent.get(), link->name);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_symlink(root_ / "lib/link"));
}

}  // namespace
}  // namespace tolvy::paths
