// Canonical paths of stored texts: a folder whose name is not UTF-8 resolves
// through its exact bytes and comes back as stored text again.
#include "paths/canonical.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "paths/byte_names.h"
#include "support/temp.h"

namespace tolvy::paths {
namespace {

// How the folder registry resolves a stored path: canonical_path of its disk
// bytes, answered as stored text again.
Result<std::string> canonical_stored_path(const std::string& stored) {
  TOLVY_ASSIGN(std::string resolved, canonical_path(disk_from_stored(stored)));
  return stored_from_disk(resolved);
}

namespace fs = std::filesystem;

TEST(CanonicalStoredPath, ResolvesTheExactBytesAndAnswersStoredText) {
  test::TempDir dir;
  const std::string base = canonical_path(dir.str()).value();
  const std::string drums = base + "/Dr\xFCms";
  fs::create_directories(drums + "/Kicks");
  fs::create_symlink(drums, base + "/link");
  struct Case {
    const char* name;
    std::string stored;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"stray_byte_folder", stored_from_disk(drums), stored_from_disk(drums)},
      {"dot_dot_inside", stored_from_disk(drums + "/Kicks/.."), stored_from_disk(drums)},
      {"link_to_it", base + "/link/Kicks", stored_from_disk(drums + "/Kicks")},
  };
  for (const Case& c : cases) {
    auto r = canonical_stored_path(c.stored);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.name;
  }
  // The lossy text of the name names nothing.
  EXPECT_FALSE(canonical_stored_path(base + "/Dr\xEF\xBF\xBDms").ok());
}

}  // namespace
}  // namespace tolvy::paths
