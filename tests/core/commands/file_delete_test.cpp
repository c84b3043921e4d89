// The deletion commands: each takes the lock and hands its list to the
// file deleter (whose outcomes catalogue/file_delete_test covers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/file_delete.h"
#include "support/catalogue_edit.h"

namespace tolvy::commands {
namespace {

class DeleteCommands : public ::testing::Test {
 protected:
  test::EditLibrary lib;
  std::int64_t folder = lib.folder("/lib");

  // `missing` is 1 for a file recorded as gone from disk and 0 for a present one.
  std::int64_t add(const std::string& path, std::int64_t missing) { return lib.file_at(folder, path, missing); }
};

// Each command must remove its own row only: b.wav goes by id although it is present, c.wav goes
// because it is marked missing, and a.wav is left. The id query at the end would expose a row
// deleted too many.
TEST_F(DeleteCommands, TheCommandsDeleteThroughTheLibrary) {
  const auto kept = add("/lib/a.wav", 0);
  const auto chosen = add("/lib/b.wav", 0);
  add("/lib/c.wav", 1);
  auto r = delete_files({chosen}, DeleteMode::LibraryOnly, lib.app, *lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->deleted, 1);
  auto missing = delete_missing_files(*lib.db);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing.value(), 1u);
  EXPECT_EQ(lib.integers("SELECT id FROM files ORDER BY id"), std::vector<std::int64_t>{kept});
}

// The row is marked missing and also named by id, so either command would have work to do if it
// got past the lock.
TEST_F(DeleteCommands, APoisonedLockStopsBothCommands) {
  const auto a = add("/lib/a.wav", 1);
  lib.db->poison();
  auto r1 = delete_files({a}, DeleteMode::LibraryOnly, lib.app, *lib.db);
  auto r2 = delete_missing_files(*lib.db);
  ASSERT_FALSE(r1.ok());
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r1.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(r2.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tolvy::commands
