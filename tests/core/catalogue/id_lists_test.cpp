// The present-file filter behind every command that takes a list of ids.
#include "catalogue/id_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/catalogue_edit.h"

namespace tolvy::catalogue {
namespace {

TEST(IdLists, ExistingFileIdsKeepsTheGivenOrderAndRepeats) {
  test::EditLibrary lib;
  const auto folder = lib.folder("/samples");
  std::vector<std::int64_t> ids;
  lib.sql("BEGIN");
  for (int i = 0; i < 1200; ++i)
    ids.push_back(lib.file_at(folder, "/samples/f" + std::to_string(i) + ".wav", i % 3 == 0 ? 1 : 0));
  lib.sql("COMMIT");
  auto g = lib.lock();
  auto small = existing_file_ids(g.conn(), std::vector<std::int64_t>{ids[2], ids[1], ids[2], 99999, ids[3]});
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small.value(), (std::vector<std::int64_t>{ids[2], ids[1], ids[2]}));

  // Over three slices: every id backwards, an unknown one and repeats of the
  // first present id across the slice borders.
  std::vector<std::int64_t> asked(ids.rbegin(), ids.rend());
  asked.insert(asked.begin() + 499, 99999);
  asked.insert(asked.begin() + 500, ids[1]);
  asked.push_back(ids[1]);
  std::vector<std::int64_t> expected;
  for (auto id : asked)
    if (id != 99999 && (id - ids[0]) % 3 != 0) expected.push_back(id);
  auto r = existing_file_ids(g.conn(), asked);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), expected);
}

}  // namespace
}  // namespace tolvy::catalogue
