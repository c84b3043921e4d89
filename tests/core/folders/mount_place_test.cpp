// Where a folder lies in its file system, whatever mount shows it: the
// mount table read by hand, and a real bind mount of a source's sub-folder
// offered as a new source (where this process may mount).
#include "folders/mount_place.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "folders/registry.h"
#include "records/json.h"
#include "support/library.h"
#include "support/temp.h"
#include "util/json.h"

namespace tolvy::folders {
namespace {

namespace fs = std::filesystem;

// Rows follow the layout of Linux's /proc/self/mountinfo: the fourth field is the folder inside
// the file system that a mount shows, the fifth is where it appears, and \040 stands for a blank.
// A place is found by replacing the fifth field's prefix with the fourth.
constexpr const char* kTable =
    "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "30 22 0:5 / /proc rw - proc proc rw\n"
    "45 22 254:0 /data/Samples/Drums /mnt/drums rw - ext4 /dev/vda rw\n"
    "46 22 254:0 /data/with\\040blank /mnt/blank\\040dir rw - ext4 /dev/vda rw\n"
    "47 45 254:0 /other /mnt/drums/Kicks rw - ext4 /dev/vda rw\n";

TEST(MountPlace, ThePlaceComesFromTheMountThatShowsThePath) {
  struct Row {
    const char* name;
    const char* path;
    const char* place;
  };
  // /mnt/drums/808/a lies under both / and /mnt/drums; the deeper mount decides, giving
  // /data/Samples/Drums plus /808/a. /mnt/drums2 is held by / alone, because a mount point must
  // match up to a separator.
  const Row rows[] = {
      {"the root mount", "/data/Samples", "/data/Samples"},
      {"the root itself", "/", "/"},
      {"a bind mount's own folder", "/mnt/drums", "/data/Samples/Drums"},
      {"below a bind mount", "/mnt/drums/808/a", "/data/Samples/Drums/808/a"},
      {"a name that only begins like the mount point", "/mnt/drums2", "/mnt/drums2"},
      {"escaped blanks", "/mnt/blank dir/x", "/data/with blank/x"},
      {"a later mount stacked below an earlier one", "/mnt/drums/Kicks/k", "/other/k"},
  };
  for (const auto& row : rows) {
    // The device comes from the caller, not from the table: 7 is returned although the rows say
    // 254:0.
    const auto place = mount_place(row.path, 7, kTable);
    ASSERT_TRUE(place) << row.name;
    EXPECT_EQ(place->path, row.place) << row.name;
    EXPECT_EQ(place->dev, 7u) << row.name;
  }
  EXPECT_FALSE(mount_place("/x", 7, "")) << "no mount holds it";
}

TEST(MountPlace, InsideIsStrictlyBelowOnTheSameDevice) {
  std::string below;
  EXPECT_TRUE(place_inside({1, "/data/Samples/Drums"}, {1, "/data/Samples"}, &below));
  EXPECT_EQ(below, "/Drums");
  // Below the root the remainder is the whole path, since cutting off "/" would lose its leading
  // separator.
  EXPECT_TRUE(place_inside({1, "/data/Samples"}, {1, "/"}, &below));
  EXPECT_EQ(below, "/data/Samples");
  EXPECT_FALSE(place_inside({1, "/data/Samples"}, {1, "/data/Samples"}));
  EXPECT_FALSE(place_inside({1, "/data/Samples2"}, {1, "/data/Samples"}));
  EXPECT_FALSE(place_inside({2, "/data/Samples/Drums"}, {1, "/data/Samples"}));
}

// A bind mount made for one test, undone when it ends.
class BindMount {
 public:
  BindMount(const fs::path& from, const fs::path& to) : to_(to) {
    // A refused mount is kept as a flag instead of failing, so a test without the privilege can
    // skip itself.
    ok_ = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    if (ok_) ::umount2(to_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  fs::path to_;
  bool ok_ = false;
};

TEST(MountPlace, ABindMountedSubFolderOfASourceIsInsideIt) {
  test::TempDir tmp;
  // Expected texts are built from this path, so links in the temporary directory's own path are
  // resolved first.
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "lib/Drums/808");
  fs::create_directories(root / "mnt/drums");
  // Declared after tmp and so destroyed before it: the mount is gone by the time the temporary
  // directory is cleaned up.
  BindMount bind(root / "lib/Drums", root / "mnt/drums");
  if (!bind.ok()) GTEST_SKIP() << "this process may not bind-mount";

  const auto source = mount_place((root / "lib").string());
  const auto shown = mount_place((root / "mnt/drums/808").string());
  ASSERT_TRUE(source && shown);
  std::string below;
  EXPECT_TRUE(place_inside(*shown, *source, &below));
  EXPECT_EQ(below, "/Drums/808");

  // Offered as a new source, it is an area of the source, spelled as the
  // source's rows are.
  auto conn = test::open_memory_library();
  auto added = register_folder(conn, (root / "lib").string(), 100);
  ASSERT_TRUE(added.ok()) << added.error();
  auto again = register_folder(conn, (root / "mnt/drums").string(), 101);
  ASSERT_TRUE(again.ok()) << again.error();
  // The pick was mnt/drums, yet the answer names lib/Drums: the part below the source's place is
  // appended to the source's stored path.
  EXPECT_EQ(util::to_json(again.value()), R"({"kind":"inside","folderId":1,"rootPath":")" + (root / "lib").string() +
                                              R"(","path":")" + (root / "lib/Drums").string() + R"("})");
  auto st = conn.prepare("SELECT COUNT(*) FROM folders");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->get_i64(0).value(), 1);
}

}  // namespace
}  // namespace tolvy::folders
