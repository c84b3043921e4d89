// Where Trash folders lie: the names a topdir trash has, the entries that
// are or lie in the home Trash or a topdir trash (and a folder merely named
// like one below the mount root, which is none), and the walk up to the
// mount root that passes folders an ordinary user may not list. Mounts of
// our own are ramfs mounts in a private mount namespace of a child process.
#include "paths/trash_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

TEST(TrashPlaces, TheNamesATopdirTrashHas) {
  const std::vector<std::pair<const char*, bool>> rows = {
      {".Trash", true},      {".Trash-0", true},   {".Trash-1000", true}, {".Trash-", false},
      {".Trash-abc", false}, {".Trash-10a", false}, {"Trash", false},     {".trash", false},
      {".Trash2", false},    {".Trash-1000/", false}};
  for (const auto& [name, expected] : rows) EXPECT_EQ(is_topdir_trash_name(name), expected) << name;
}

TEST(TrashPlaces, TheHomeTrashAndWhatLiesInIt) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  EXPECT_FALSE(home_trash_folder().has_value()) << "none until it exists";
  test::write_file(root / "data" / "Trash" / "files" / "kit" / "Kick.wav", "kick");
  test::write_file(root / "kit" / ".Trash-0" / "Kick.wav", "kick");
  const auto home = home_trash_folder();
  ASSERT_TRUE(home.has_value());
  const std::string trash = (root / "data" / "Trash").string();
  EXPECT_EQ(trash_holding_path((root / "data" / "Trash" / "files" / "kit" / "Kick.wav").string(), home), trash);
  EXPECT_EQ(trash_holding_path((root / "data" / "Trash" / "files").string(), home), trash);
  EXPECT_EQ(trash_holding_path(trash, home), trash) << "the Trash itself";
  EXPECT_FALSE(trash_holding_path((root / "data" / "Kick.wav").string(), home).has_value());
  EXPECT_FALSE(trash_holding_path((root / "kit" / ".Trash-0" / "Kick.wav").string(), home).has_value())
      << "a trash name below the mount root is an ordinary folder";
}

// As an ordinary user, below a mount root and a folder that can be passed
// but not listed: the walk reaches the root, and knows an entry of its
// .Trash-$uid and of its .Trash/$uid for what it is.
TEST(TrashPlaces, TheWalkUpPassesFoldersItMayNotList) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's folders needs root";
  constexpr uid_t kUser = 65534;
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path vol = root / "vol";
  fs::create_directories(vol);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  auto answer = test::in_private_mounts({vol}, [&]() -> std::string {
    fs::create_directories(vol / "users" / "u" / "kit");
    fs::create_directories(vol / ".Trash-65534" / "files" / "kit");
    fs::create_directories(vol / ".Trash" / "65534" / "files");
    for (const auto& p : {vol / "users" / "u", vol / "users" / "u" / "kit"})
      if (::chown(p.c_str(), kUser, kUser) != 0) return "chown failed";
    if (::chmod((vol / "users").c_str(), 0711) != 0 || ::chmod(vol.c_str(), 0711) != 0) return "chmod failed";
    return test::as_user(kUser, kUser, [&]() -> std::string {
      const UniqueFd kit(::open((vol / "users" / "u" / "kit").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!kit.valid()) return "cannot open the kit";
      const MountWalk walk = walk_to_mount_root(kit.get(), std::nullopt);
      if (!walk.root.valid()) return "the walk stopped: " + std::to_string(walk.error);
      std::string problems;
      if (path_of_fd(walk.root.get()) != vol.string()) problems += "the root found is not the mount root\n";
      if (walk.trash) problems += "the kit was taken for a trash\n";
      if (trash_holding_path((vol / ".Trash-65534" / "files" / "kit" / "Kick.wav").string(), std::nullopt) !=
          (vol / ".Trash-65534").string())
        problems += "an entry of .Trash-$uid was not known\n";
      if (trash_holding_path((vol / ".Trash" / "65534" / "files" / "Kick.wav").string(), std::nullopt) !=
          (vol / ".Trash").string())
        problems += "an entry of .Trash/$uid was not known\n";
      return problems;
    });
  });
  if (!answer) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*answer, "");
}

}  // namespace
}  // namespace tolvy::paths
