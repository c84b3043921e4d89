// Which trash folder an entry goes to: the home Trash as the user set it up,
// the topdir trashes of another mount and never another user's folder, no
// topdir trash on a system-internal mount. Mounts of our own are ramfs
// mounts in a private mount namespace of a child process; what the tools other
// programs use (trash-cli) see of our entries is checked there too.
#include "paths/trash_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "paths/trash.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

// A namespace-scope initializer, so the registration is done during static initialization, ahead
// of the tests. The pointer itself is not read again, hence maybe_unused.
[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// Stands for somebody else. The rows that hand folders to this id run only when we are root, so it
// differs from our own id there.
constexpr uid_t kOtherUser = 65534;

// O_DIRECTORY makes the open fail on anything but a folder. A link given as the path is followed,
// since O_NOFOLLOW is not set.
UniqueFd open_dir(const fs::path& p) { return UniqueFd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// The folder an open descriptor is, as "dev:ino".
std::string identity(int fd) {
  struct stat st {};
  // The failure value differs from the "none" of the path overload, so a bad descriptor and a
  // missing path can't compare as equal.
  if (::fstat(fd, &st) != 0) return "?";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string identity(const fs::path& p) {
  struct stat st {};
  // lstat identifies a link by its own inode, not its target's. A link replaced by a folder
  // therefore shows up as a change, and so does an entry that has gone, since "none" matches no
  // real identity.
  if (::lstat(p.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The mode is set by chmod after creation because the umask trims what mkdir is given, and a
// folder already there keeps its old mode. A failing ASSERT leaves only this helper, so the caller
// has to look for fatal failures itself.
void make_dir(const fs::path& p, mode_t mode, uid_t owner) {
  fs::create_directories(p);
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  ASSERT_EQ(::lchown(p.c_str(), owner, static_cast<gid_t>(-1)), 0) << "chown to another user needs root";
}

// One layout of a topdir and the trash folder it must give ("" for none).
struct TopdirCase {
  const char* label;
  // Runs on an empty folder before the trash is looked up; whatever it makes is the state the
  // lookup must cope with.
  std::function<void(const fs::path& top, uid_t me)> layout;
  std::string used;  // relative to the topdir; $uid stands for our user id
  bool needs_root = false;
};

// The order of choice: .Trash/$uid when .Trash is a real sticky folder, then .Trash-$uid, then
// none. A bad .Trash/$uid falls through to the second name, but after a bad .Trash-$uid there is
// nothing left to try.
TEST(TopdirTrash, UsesOnlyAFolderOfOurOwn) {
  const uid_t me = ::geteuid();
  const std::string uid = std::to_string(me);
  const std::vector<TopdirCase> cases = {
      {"nothing there: .Trash-$uid is made", [](const fs::path&, uid_t) {}, ".Trash-$uid"},
      {"sticky .Trash: our folder in it is made",
       [](const fs::path& top, uid_t) { make_dir(top / ".Trash", 01777, 0); }, ".Trash/$uid"},
      {"sticky .Trash with our own private folder",
       [](const fs::path& top, uid_t me) {
         make_dir(top / ".Trash", 01777, 0);
         make_dir(top / ".Trash" / std::to_string(me), 0700, me);
       },
       ".Trash/$uid"},
      {"sticky .Trash, $uid made by another user",
       [](const fs::path& top, uid_t me) {
         make_dir(top / ".Trash", 01777, 0);
         make_dir(top / ".Trash" / std::to_string(me), 0777, kOtherUser);
         // With files and info in place the folder looks complete, so its owner and mode have to
         // be judged, not just its contents. The last loop below checks that both stay empty.
         make_dir(top / ".Trash" / std::to_string(me) / "files", 0777, kOtherUser);
         make_dir(top / ".Trash" / std::to_string(me) / "info", 0777, kOtherUser);
       },
       ".Trash-$uid", true},
      {"sticky .Trash, $uid ours but writable by all",
       [](const fs::path& top, uid_t me) {
         make_dir(top / ".Trash", 01777, 0);
         make_dir(top / ".Trash" / std::to_string(me), 0777, me);
       },
       ".Trash-$uid"},
      {"sticky .Trash, $uid ours but writable by the group",
       [](const fs::path& top, uid_t me) {
         make_dir(top / ".Trash", 01777, 0);
         // The group bits alone rule it out: 0770 & 077 is 070, not zero.
         make_dir(top / ".Trash" / std::to_string(me), 0770, me);
       },
       ".Trash-$uid"},
      {"sticky .Trash, $uid a link to a private folder of ours",
       [](const fs::path& top, uid_t me) {
         make_dir(top / ".Trash", 01777, 0);
         make_dir(top / "elsewhere", 0700, me);
         // The target is ours and 0700, so being a link is the one reason left to refuse it.
         fs::create_directory_symlink(top / "elsewhere", top / ".Trash" / std::to_string(me));
       },
       ".Trash-$uid"},
      {".Trash a link to a sticky folder",
       [](const fs::path& top, uid_t) {
         make_dir(top / "shared", 01777, 0);
         fs::create_directory_symlink(top / "shared", top / ".Trash");
       },
       ".Trash-$uid"},
      {".Trash not sticky", [](const fs::path& top, uid_t) { make_dir(top / ".Trash", 0777, 0); }, ".Trash-$uid"},
      {".Trash-$uid of our own already there",
       [](const fs::path& top, uid_t me) { make_dir(top / (".Trash-" + std::to_string(me)), 0700, me); },
       ".Trash-$uid"},
      {".Trash-$uid made by another user",
       [](const fs::path& top, uid_t me) {
         make_dir(top / (".Trash-" + std::to_string(me)), 0777, kOtherUser);
       },
       "", true},
      {".Trash-$uid a link to a private folder of ours",
       [](const fs::path& top, uid_t me) {
         make_dir(top / "mine", 0700, me);
         fs::create_directory_symlink(top / "mine", top / (".Trash-" + std::to_string(me)));
       },
       ""},
      {".Trash-$uid ours but writable by all",
       [](const fs::path& top, uid_t me) { make_dir(top / (".Trash-" + std::to_string(me)), 0777, me); }, ""},
      {"both made by another user",
       [](const fs::path& top, uid_t me) {
         make_dir(top / ".Trash", 01777, 0);
         // The mode is private, so ownership alone must rule it out. The row runs as root, whom
         // the kernel would let write here, so a failed write can't stand in for the check.
         make_dir(top / ".Trash" / std::to_string(me), 0700, kOtherUser);
         make_dir(top / (".Trash-" + std::to_string(me)), 0700, kOtherUser);
       },
       "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && me != 0) continue;  // another user's folder can be made only as root
    test::TempDir tmp;
    // Links in the temporary path are resolved first, because the topdir in the answer is compared
    // as a string further down.
    const fs::path top = fs::canonical(tmp.path());
    c.layout(top, me);
    // An ASSERT that failed inside make_dir returned only from there; without this the lookup
    // would run on a half-made layout.
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<std::pair<fs::path, std::string>> before;
    // Taken before the lookup, so folders it makes are not in the list. The iterator does not
    // descend into linked folders by default, and a link is recorded as itself.
    for (const auto& e : fs::recursive_directory_iterator(top)) before.emplace_back(e.path(), identity(e.path()));

    UniqueFd top_fd = open_dir(top);
    // Called directly on an ordinary folder, so the layout rules can be tested without a mount.
    // Whether a mount may have a trash at all is topdir_trash_allowed's question, tested
    // separately.
    auto dir = topdir_trash(top_fd.get(), top.string(), me);
    if (c.used.empty()) {
      EXPECT_FALSE(dir.has_value());
    } else {
      std::string used = c.used;
      // For user 1000, ".Trash/$uid" becomes ".Trash/1000"; 4 is the length of "$uid". A non-empty
      // expectation must contain that mark, or find gives npos and replace throws.
      used.replace(used.find("$uid"), 4, uid);
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(identity(dir->files.get()), identity(top / used / "files"));
      EXPECT_EQ(identity(dir->info.get()), identity(top / used / "info"));
      ASSERT_TRUE(dir->top.has_value());
      EXPECT_EQ(*dir->top, top.string());
      struct stat st {};
      // lstat, so that a link to a good folder would fail the S_ISDIR check instead of passing as
      // its target.
      ASSERT_EQ(::lstat((top / used).c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, me);
      EXPECT_EQ(st.st_mode & 077, 0u) << "a trash folder we make is ours alone";
    }
    // Nothing that was there changed into something else: no folder of
    // another user's was written to, no link replaced.
    for (const auto& [p, id] : before) EXPECT_EQ(identity(p), id) << p;
    // Writing into a folder keeps its inode, so the identities above can't reveal it; this pass
    // looks for new contents. A folder named exactly $uid is let off because one layout puts files
    // and info in it.
    for (const auto& [p, id] : before) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) == 0 && st.st_uid == kOtherUser && S_ISDIR(st.st_mode)) {
        EXPECT_TRUE(fs::is_empty(p) || p.filename() == std::to_string(me)) << p;
      }
    }
  }
}

TEST(HomeTrash, FoundAsTheUserSetItUp) {
  struct HomeCase {
    const char* label;
    // Lays out the data folder below `tmp`; returns the XDG_DATA_HOME to set
    // and the folder the Trash must really be.
    std::function<std::pair<fs::path, fs::path>(const fs::path& tmp)> layout;
  };
  const std::vector<HomeCase> cases = {
      {"a data folder not made yet",
       [](const fs::path& tmp) { return std::pair{tmp / "new" / "data", tmp / "new" / "data" / "Trash"}; }},
      {"a Trash that is a link to a folder elsewhere",
       [](const fs::path& tmp) {
         fs::create_directories(tmp / "data");
         fs::create_directories(tmp / "disk" / "MyTrash");
         fs::create_directory_symlink(tmp / "disk" / "MyTrash", tmp / "data" / "Trash");
         return std::pair{tmp / "data", tmp / "disk" / "MyTrash"};
       }},
      {"a data folder that is a link",
       [](const fs::path& tmp) {
         fs::create_directories(tmp / "dotfiles" / "share");
         fs::create_directory_symlink(tmp / "dotfiles" / "share", tmp / "data");
         return std::pair{tmp / "data", tmp / "dotfiles" / "share" / "Trash"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    const auto [data, real] = c.layout(root);
    // Must outlive both the lookup and the trashing below, since both find the home Trash through
    // this variable.
    test::ScopedEnv env("XDG_DATA_HOME", data.string());
    test::write_file(root / "kit" / "Kick.wav", "kick");
    UniqueFd kit = open_dir(root / "kit");
    auto dir = home_trash_for(kit.get());
    ASSERT_TRUE(dir.has_value());
    // No topdir goes with the home Trash, which is why the record checked below holds an absolute
    // Path.
    EXPECT_FALSE(dir->top.has_value());
    // Compared through the real location, so a link on the way to the Trash must have led to that
    // very folder.
    EXPECT_EQ(identity(dir->files.get()), identity(real / "files"));
    // And a file goes there, not to a topdir trash of its file system.
    ASSERT_TRUE(trash_entry_at(kit.get(), "Kick.wav", (root / "kit" / "Kick.wav").string()).ok());
    EXPECT_EQ(test::read_file(real / "files" / "Kick.wav"), "kick");
    // rfind with position 0 matches only at the start, so this is a "begins with" test; the
    // deletion date, which varies, stays out of it.
    EXPECT_EQ(test::read_file(real / "info" / "Kick.wav.trashinfo").rfind("[Trash Info]\nPath=" + root.string(), 0),
              0u);
    EXPECT_FALSE(fs::exists(root / (".Trash-" + std::to_string(::geteuid()))));
  }
}

TEST(HomeTrash, ALinkInsideTheTrashIsNotFollowed) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "data" / "Trash");
  fs::create_directories(root / "other" / "files");
  // The Trash itself may be a link, as the cases above show, but not the files folder in it. The
  // target is an ordinary existing folder, so the refusal is due to the link.
  fs::create_directory_symlink(root / "other" / "files", root / "data" / "Trash" / "files");
  test::ScopedEnv env("XDG_DATA_HOME", (root / "data").string());
  fs::create_directories(root / "kit");
  UniqueFd kit = open_dir(root / "kit");
  EXPECT_FALSE(home_trash_for(kit.get()).has_value());
}

TEST(TopdirTrash, NeverOnASystemInternalMount) {
  // GIO's judgement, on this machine's own mounts.
  for (const char* path : {"/", "/proc", "/sys", "/dev"}) EXPECT_FALSE(topdir_trash_allowed(path)) << path;
  if (fs::is_directory("/dev/shm")) {
    EXPECT_FALSE(topdir_trash_allowed("/dev/shm")) << "tmpfs";
  }
  test::TempDir tmp;
  EXPECT_FALSE(topdir_trash_allowed(fs::canonical(tmp.path()).string())) << "not a mount of its own";

  const fs::path vol = fs::canonical(tmp.path());
  // The callback runs in a child process, where a failed EXPECT would not reach this one. It
  // returns its finding as text instead: "" means all went well, and no answer at all means the
  // mounts could not be made.
  auto answer = test::in_private_mounts({vol}, [&]() -> std::string {
    if (!topdir_trash_allowed(vol.string())) return "a mount of its own was judged system-internal";
    return "";
  });
  if (!answer) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*answer, "");
}

TEST(TopdirTrash, AFileOnATmpfsIsNotTrashed) {
  if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  // A writable array, because mkdtemp puts the final name over the X's in place; the path is taken
  // from it afterwards.
  char pattern[] = "/dev/shm/tolvy-trash-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path shm = pattern;
  test::write_file(shm / "Kick.wav", "kick");
  UniqueFd dir = open_dir(shm);
  Status s = trash_entry_at(dir.get(), "Kick.wav", (shm / "Kick.wav").string());
  // Both facts are gathered before the folder is removed, and the removal comes before the first
  // assertion on them, so a failed ASSERT does not leave the folder in /dev/shm.
  const bool kept = fs::exists(shm / "Kick.wav");
  const bool no_trash_made = !fs::exists(shm / (".Trash-" + std::to_string(::geteuid())));
  fs::remove_all(shm);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Unable to find or create trash directory for " + (shm / "Kick.wav").string() +
                           ": /dev/shm is a system mount, which has no trash folder, and the home Trash is on another one");
  EXPECT_TRUE(kept);
  EXPECT_TRUE(no_trash_made);
}

// Two mounts of our own, one with an administrator's sticky .Trash: files
// trashed there go to its topdir trash, files of the home mount to the home
// Trash; trash-cli lists all of them and restores one of each kind.
TEST(TopdirTrash, OtherToolsListAndRestoreWhatGoesThere) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path shared_vol = root / "shared";
  const fs::path plain_vol = root / "plain";
  const std::string uid = std::to_string(::geteuid());
  // The mount points have to exist before the mounts are made over them.
  fs::create_directories(shared_vol);
  fs::create_directories(plain_vol);
  test::write_file(root / "home-kit" / "Snare 100%.wav", "snare");
  test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  test::ScopedEnv home("HOME", root.string());

  auto answer = test::in_private_mounts({shared_vol, plain_vol}, [&]() -> std::string {
    // Made after mounting: a mount hides what lay in the folder beneath it, so a .Trash laid out
    // earlier would not be seen. The plain volume gets none and so must use .Trash-$uid.
    fs::create_directories(shared_vol / ".Trash");
    if (::chmod((shared_vol / ".Trash").c_str(), 01777) != 0) return "chmod failed";
    for (const auto& vol : {shared_vol, plain_vol}) {
      test::write_file(vol / "kits" / "a" / "Kick.wav", "a");
      test::write_file(vol / "kits" / "b" / "Kick.wav", "b");
    }
    // Gives "" or the error with a newline, so results can simply be added up in problems.
    auto trash = [](const fs::path& file) -> std::string {
      UniqueFd dir = open_dir(file.parent_path());
      Status s = trash_entry_at(dir.get(), file.filename().string(), file.string());
      return s.ok() ? "" : s.error() + "\n";
    };
    std::string problems;
    // The order matters: "a" goes first and keeps the name Kick.wav, so "b" finds it taken and
    // becomes Kick.2.wav. The expected places below rely on that.
    for (const auto& vol : {shared_vol, plain_vol}) {
      problems += trash(vol / "kits" / "a" / "Kick.wav");
      problems += trash(vol / "kits" / "b" / "Kick.wav");
    }
    problems += trash(root / "home-kit" / "Snare 100%.wav");
    if (!problems.empty()) return problems;

    const std::vector<std::pair<fs::path, std::string>> placed = {
        {shared_vol / ".Trash" / uid / "files" / "Kick.wav", "a"},
        {shared_vol / ".Trash" / uid / "files" / "Kick.2.wav", "b"},
        {plain_vol / (".Trash-" + uid) / "files" / "Kick.wav", "a"},
        {plain_vol / (".Trash-" + uid) / "files" / "Kick.2.wav", "b"},
        {root / "data" / "Trash" / "files" / "Snare 100%.wav", "snare"},
    };
    for (const auto& [p, bytes] : placed) {
      if (!fs::exists(p) || test::read_file(p) != bytes) problems += "not in its trash: " + p.string() + "\n";
    }
    const std::string info = test::read_file(plain_vol / (".Trash-" + uid) / "info" / "Kick.2.wav.trashinfo");
    // The newlines on both sides make it a whole-line match, so an absolute path ending in
    // kits/b/Kick.wav does not pass.
    if (info.find("\nPath=kits/b/Kick.wav\n") == std::string::npos) problems += "topdir Path not relative: " + info;

    const test::ToolRun list = test::run_tool("trash-list", root);
    if (list.status != 0) return "trash-list failed (is trash-cli installed?): " + list.output;
    for (const auto& p : {shared_vol / "kits" / "a" / "Kick.wav", shared_vol / "kits" / "b" / "Kick.wav",
                          plain_vol / "kits" / "a" / "Kick.wav", plain_vol / "kits" / "b" / "Kick.wav",
                          root / "home-kit" / "Snare 100%.wav"}) {
      // The space before and the newline after pin the full path to the end of a listed line, so a
      // longer path that merely contains it does not count.
      if (list.output.find(" " + p.string() + "\n") == std::string::npos)
        problems += "trash-list misses " + p.string() + ":\n" + list.output;
    }
    for (const auto& folder : {shared_vol / "kits" / "b", plain_vol / "kits" / "b", root / "home-kit"}) {
      // "0" answers the tool's question about which entry to restore. The tool offers what was
      // trashed from the folder it runs in, and one file was trashed from each of these, so the
      // first entry is the right one. The two files from kits/a stay in the trash.
      const test::ToolRun restore = test::run_tool("trash-restore", folder, "0\n");
      if (restore.status != 0) problems += "trash-restore failed in " + folder.string() + ": " + restore.output;
    }
    if (test::read_file(shared_vol / "kits" / "b" / "Kick.wav") != "b" ||
        test::read_file(plain_vol / "kits" / "b" / "Kick.wav") != "b" ||
        test::read_file(root / "home-kit" / "Snare 100%.wav") != "snare")
      problems += "trash-restore did not bring the files back\n";
    return problems;
  });
  if (!answer) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*answer, "");
}

// A data folder on one mount whose Trash is a link to a folder on another:
// files of that other mount go to the home Trash, where it really lives.
TEST(HomeTrash, ALinkedTrashServesTheMountItLivesOn) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path disk = root / "disk";
  fs::create_directories(disk);
  fs::create_directories(root / "data");
  // The link dangles for now, which creating it allows. Its target can be made only inside the
  // mount, which would hide a folder made here.
  fs::create_directory_symlink(disk / "MyTrash", root / "data" / "Trash");
  test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());

  auto answer = test::in_private_mounts({disk}, [&]() -> std::string {
    fs::create_directories(disk / "MyTrash");
    test::write_file(disk / "kit" / "Kick.wav", "kick");
    UniqueFd kit = open_dir(disk / "kit");
    // The data folder and the file are on different mounts; only the link's target shares the
    // file's. Judging by the data folder's mount would wrongly pick a topdir trash on the disk,
    // which the last check in this callback looks for.
    Status s = trash_entry_at(kit.get(), "Kick.wav", (disk / "kit" / "Kick.wav").string());
    if (!s.ok()) return s.error();
    if (!fs::exists(disk / "MyTrash" / "files" / "Kick.wav")) return "not in the linked home Trash";
    if (fs::exists(disk / (".Trash-" + std::to_string(::geteuid())))) return "a topdir trash was made";
    return "";
  });
  if (!answer) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(*answer, "");
}

}  // namespace
}  // namespace tolvy::paths
