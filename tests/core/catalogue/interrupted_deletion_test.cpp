// A deletion cut short never leaves a row claiming a file that has left: a
// process killed right after a file went (to the Trash or from disk) leaves
// that file's row marked missing, and a commit that fails once the file is
// gone leaves it marked missing too. Real library files, real files, the
// real Trash in a temporary home; the kill is a real SIGKILL of a child.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/file_delete.h"
#include "support/catalogue_fixture.h"
#include "support/fake_platform.h"
#include "support/library.h"
#include "support/temp.h"
#include "support/trash_home.h"

namespace tolvy::catalogue {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const kHome = test::register_trash_home();

// The real Trash, and a kill of the whole process right after the entry
// numbered `kill_after` went.
class KilledAfterAMove : public test::FakePlatform {
 public:
  int kill_after = 0;
  int moved = 0;
  Status trash_at(int parent_fd, const std::string& name, const std::string& path,
                  const paths::FileIdentity& checked) override {
    Status s = FakePlatform::trash_at(parent_fd, name, path, checked);
    if (s.ok() && ++moved == kill_after) ::kill(::getpid(), SIGKILL);
    return s;
  }
};

// The missing flag of every row, by id; -1 for a row that is gone.
std::vector<std::int64_t> flags(const fs::path& library, const std::vector<std::int64_t>& ids) {
  db::Connection conn = test::open_library_file(library);
  std::vector<std::int64_t> out;
  for (auto id : ids) {
    auto st = std::move(conn.prepare("SELECT is_missing FROM files WHERE id = ?1")).value();
    st.bind(1, id);
    out.push_back(st.step().value() ? st.get_i64(0).value() : -1);
  }
  return out;
}

TEST(InterruptedDeletion, AKillRightAfterAMoveLeavesThatRowMarkedMissing) {
  test::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path library = root / "library.db";
  std::vector<std::int64_t> ids;
  {
    db::Connection conn = test::make_library_file(library);
    const auto folder = test::insert_folder(conn, (root / "lib").string());
    for (int i = 0; i < 4; ++i) {
      const fs::path file = root / "lib" / ("f" + std::to_string(i) + ".wav");
      test::write_file(file, "RIFF");
      test::FileRow r;
      r.folder_id = folder;
      r.path = file.string();
      ids.push_back(test::insert_file(conn, r));
    }
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KilledAfterAMove platform;
    platform.real_trash = true;
    platform.kill_after = 2;
    db::Connection conn = test::open_library_file(library);
    (void)delete_file_rows(conn, ids, DeleteMode::Trash, platform);
    ::_exit(0);  // not reached: the kill comes first
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the deletion was not cut short";
  // f0 went with its row; f1 went to the Trash and its row says so; f2 and
  // f3 were never reached.
  EXPECT_EQ(flags(library, ids), (std::vector<std::int64_t>{-1, 1, 0, 0}));
  EXPECT_FALSE(fs::exists(root / "lib/f1.wav"));
  EXPECT_TRUE(fs::exists(test::trash_home().trash() / "files" / "f1.wav"));
  EXPECT_TRUE(fs::exists(root / "lib/f2.wav"));
}

// A commit refused once the file has left (a deferred foreign key stands in
// for a full disk): the call answers the database's text, and the row of the
// file that went is marked missing.
TEST(InterruptedDeletion, ACommitThatFailsAfterTheMoveLeavesTheRowMarkedMissing) {
  for (auto mode : {DeleteMode::Trash, DeleteMode::Permanent}) {
    test::TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    test::FakePlatform platform;
    platform.real_trash = true;
    db::Connection conn = test::open_memory_library();
    const auto folder = test::insert_folder(conn, (root / "lib").string());
    const fs::path file = root / "lib" / "held.wav";
    test::write_file(file, "RIFF");
    test::FileRow r;
    r.folder_id = folder;
    r.path = file.string();
    const auto id = test::insert_file(conn, r);
    test::exec_sql(conn, "CREATE TABLE hold (file_id INTEGER REFERENCES files(id) DEFERRABLE INITIALLY DEFERRED); "
                         "INSERT INTO hold VALUES (" + std::to_string(id) + ")");
    auto result = delete_file_rows(conn, {id}, mode, platform);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "FOREIGN KEY constraint failed");
    EXPECT_FALSE(fs::exists(file));
    auto st = std::move(conn.prepare("SELECT is_missing FROM files WHERE id = ?1")).value();
    st.bind(1, id);
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.get_i64(0).value(), 1);
  }
}

}  // namespace
}  // namespace tolvy::catalogue
