// The tag table's upkeep; the tag commands' own behaviour is tested through
// their handlers in commands/tags_test.
#include "catalogue/tags.h"

#include <gtest/gtest.h>

#include "support/catalogue_edit.h"

namespace tolvy::catalogue {
namespace {

TEST(TagTable, DeleteTagIfOrphanedDeletesOnlyATagWithoutLinks) {
  test::EditLibrary lib;
  const auto a = lib.file_at(lib.folder("/samples"), "/samples/f0.wav", 1);
  const auto used = lib.tag("used");
  const auto lonely = lib.tag("lonely");
  lib.link(a, used);
  auto g = lib.lock();
  EXPECT_EQ(delete_tag_if_orphaned(g.conn(), used).value(), 0);
  EXPECT_EQ(delete_tag_if_orphaned(g.conn(), lonely).value(), 1);
  EXPECT_EQ(delete_tag_if_orphaned(g.conn(), lonely).value(), 0);
}

}  // namespace
}  // namespace tolvy::catalogue
