// The existence test on real temporary files and the fixed form of
// operating-system error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "paths/exists.h"
#include "paths/os_error.h"
#include "support/temp.h"

namespace tolvy::paths {
namespace {

namespace fs = std::filesystem;

// Builds the whole message expected from file_exists_on_disk: the path exactly as passed, in
// quotes, then the system text. The path travels as a std::string, so a NUL inside it stays and
// the bytes after it are compared too.
std::string check_text(const std::string& p, const std::string& sys) {
  return "Could not check the file '" + p + "': " + sys;
}

// A path that names nothing is an answer, not a failure: the value is false and the result is
// still ok. That includes a path below a regular file, where the system reports "not a directory"
// instead of "no such file". Links are judged by their target, so a link to a folder is false just
// as the folder is.
TEST(FileExistsOnDisk, Outcomes) {
  test::TempDir tmp;
  test::write_file(tmp / "dir/kick.wav", "RIFF");
  test::write_file(tmp / "plain", "x");
  fs::create_symlink(tmp / "dir/kick.wav", tmp / "link_to_file");
  fs::create_symlink(tmp / "dir", tmp / "link_to_dir");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  struct Row {
    const char* name;
    fs::path path;
    bool want;
  };
  const std::vector<Row> rows = {
      {"file", tmp / "dir/kick.wav", true},
      {"folder", tmp / "dir", false},
      {"missing_file", tmp / "dir/gone.wav", false},
      {"inside_missing_folder", tmp / "gone/kick.wav", false},
      {"below_a_regular_file", tmp / "plain/kick.wav", false},
      {"link_to_file", tmp / "link_to_file", true},
      {"link_to_folder", tmp / "link_to_dir", false},
      {"dangling_link", tmp / "dangling", false},
  };
  for (const auto& r : rows) {
    auto got = file_exists_on_disk(r.path.string());
    ASSERT_TRUE(got.ok()) << r.name << ": " << got.error();
    EXPECT_EQ(got.value(), r.want) << r.name;
  }
}

TEST(FileExistsOnDisk, OtherFailuresAreErrors) {
  test::TempDir tmp;
  // Each link names the other, so resolving either one never ends and the system gives up with
  // ELOOP.
  fs::create_symlink(tmp / "loop_b", tmp / "loop_a");
  fs::create_symlink(tmp / "loop_a", tmp / "loop_b");
  const std::string loop = (tmp / "loop_a").string();
  auto got = file_exists_on_disk(loop);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), check_text(loop, "Too many levels of symbolic links (os error 40)"));

  // 300 bytes is over the 255-byte limit that common Linux file systems put on one name.
  const std::string long_name = (tmp / std::string(300, 'a')).string();
  got = file_exists_on_disk(long_name);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), check_text(long_name, "File name too long (os error 36)"));

  // The length 2 is passed because the literal would otherwise end at its NUL. A check that cut
  // the path there would look for "x", find nothing and answer false, so the error shows that the
  // whole string was examined.
  const std::string with_nul = (tmp / "x").string() + std::string("\0y", 2);
  got = file_exists_on_disk(with_nul);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), check_text(with_nul, "Invalid argument (os error 22)"));
}

// Runs the check as an unprivileged user when the tests run as root, since
// root is never denied access.
std::string check_text_as_unprivileged(const std::string& path) {
  if (geteuid() != 0) {
    auto got = file_exists_on_disk(path);
    return got.ok() ? "ok" : got.error();
  }
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // Dropping root cannot be undone in the same process, so a child does it and sends its answer
  // back through the pipe. The tests that run later keep their own user.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = "setuid failed";
    // The group has to change first: once setuid has given up root, setgid would no longer be
    // permitted.
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      auto got = file_exists_on_disk(path);
      out = got.ok() ? "ok" : got.error();
    }
    const ssize_t n = write(fds[1], out.data(), out.size());
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  // The parent gives up its own write end before reading; while it stayed open, read would wait
  // forever and never report the end of the data.
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(FileExistsOnDisk, PermissionDeniedIsAnError) {
  test::TempDir tmp;
  test::write_file(tmp / "locked/kick.wav", "RIFF");
  // Other users need the execute bit here to pass through the temporary folder, so that the denial
  // comes from "locked" and not from its parent.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(tmp / "locked", fs::perms::none);
  const std::string p = (tmp / "locked/kick.wav").string();
  EXPECT_EQ(check_text_as_unprivileged(p), check_text(p, "Permission denied (os error 13)"));
}

TEST(OsErrorText, FixedForm) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

}  // namespace
}  // namespace tolvy::paths
