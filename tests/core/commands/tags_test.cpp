#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/id_lists.h"
#include "catalogue/tags.h"
#include "catalogue/tag_names.h"
#include "commands/tags.h"
#include "support/catalogue_edit.h"

namespace tolvy::commands {
namespace {

using test::FileRow;

constexpr const char* kEmpty = "A tag name cannot be empty";
constexpr const char* kSpaces = "A tag name cannot contain spaces";
constexpr const char* kComma = "A tag name cannot contain a comma or a semicolon";
constexpr const char* kLong = "A tag name cannot be longer than 32 characters";

TEST(TagNames, NormaliseAndValidate) {
  struct Row {
    const char* name;
    std::string input;
    std::string accepted;  // when accepted
    std::string error;     // when refused
  };
  const Row rows[] = {
      {"trimmed and lower-cased", "  Kick  ", "kick", ""},
      {"capitals", "KICK", "kick", ""},
      {"no-break spaces at the ends are trimmed", "\u00A0Kick\u00A0", "kick", ""},
      {"a tab at the end is trimmed", "kick\t", "kick", ""},
      {"a space inside", "808 kick", "", kSpaces},
      {"a tab inside", "808\tkick", "", kSpaces},
      {"a no-break space inside", "808\u00A0kick", "", kSpaces},
      {"an ideographic space inside", "a\u3000b", "", kSpaces},
      {"a control character", "a\x01" "b", "", kSpaces},
      {"a C1 control character", "a\u0085b", "", kSpaces},
      {"a comma", "kick,snare", "", kComma},
      {"a semicolon", "kick;snare", "", kComma},
      {"spaces are reported before a comma", "a,b c", "", kSpaces},
      {"empty", "", "", kEmpty},
      {"only white space", " \t\u00A0 ", "", kEmpty},
      {"32 characters", std::string(32, 'a'), std::string(32, 'a'), ""},
      {"33 characters", std::string(33, 'a'), "", kLong},
      {"32 two-byte characters", [] { std::string s; for (int i = 0; i < 32; ++i) s += "Ж"; return s; }(),
       [] { std::string s; for (int i = 0; i < 32; ++i) s += "ж"; return s; }(), ""},
      {"the length is counted after trimming", "  " + std::string(32, 'B') + "  ", std::string(32, 'b'), ""},
      {"a final capital sigma becomes the final small sigma", "ΟΔΟΣ", "οδος", ""},
      {"a sigma inside a word stays medial", "ΣΑΣ", "σας", ""},
      {"a dotted capital I lower-cases to two characters", "İ", "i\u0307", ""},
      {"33 after lower-casing grows the name", std::string(32, 'a') + "İ", "", kLong},
  };
  for (const auto& row : rows) {
    auto r = catalogue::accept_tag_name(row.input);
    if (row.error.empty()) {
      ASSERT_TRUE(r.ok()) << row.name << ": " << r.error();
      EXPECT_EQ(r.value(), row.accepted) << row.name;
    } else {
      ASSERT_FALSE(r.ok()) << row.name;
      EXPECT_EQ(r.error(), row.error) << row.name;
    }
  }
}

class Tags : public ::testing::Test {
 protected:
  test::EditLibrary lib;
  std::int64_t folder = lib.folder("/samples");
  int next = 0;

  std::int64_t add(std::int64_t missing = 0) {
    FileRow r;
    r.folder_id = folder;
    r.path = "/samples/f" + std::to_string(next++) + ".wav";
    r.is_missing = missing;
    return lib.file(r);
  }
  std::vector<std::int64_t> tags_of(std::int64_t file) {
    return lib.integers("SELECT tag_id FROM file_tags WHERE file_id = " + std::to_string(file) + " ORDER BY tag_id");
  }
  std::int64_t tag_rows() { return *lib.integer("SELECT COUNT(*) FROM tags"); }
};

std::vector<std::string> names_of(const std::vector<TagCount>& tags) {
  std::vector<std::string> out;
  for (const auto& t : tags) out.push_back(t.name + ":" + std::to_string(t.count));
  return out;
}

TEST_F(Tags, TheFirstFailingNameWinsOverLaterOnesAndOverTheListChecks) {
  const auto f = add();
  struct Row {
    const char* name;
    std::vector<std::int64_t> ids;
    std::vector<std::string> names;
    std::string error;
  };
  const Row rows[] = {
      {"the second name fails before the empty third", {f}, {"ok", "bad name", ""}, kSpaces},
      {"a bad name wins over an empty id list", {}, {"a,b"}, kComma},
      {"no names and no ids", {}, {}, "No tags were given"},
      {"valid names and no ids", {}, {"kick"}, "No files were selected"},
  };
  for (const auto& row : rows) {
    auto r = add_tags_to_files(row.ids, row.names, *lib.db);
    ASSERT_FALSE(r.ok()) << row.name;
    EXPECT_EQ(r.error(), row.error) << row.name;
  }
  EXPECT_EQ(tag_rows(), 0);
}

TEST_F(Tags, APoisonedLockWinsOverValidation) {
  lib.db->poison();
  auto r = add_tags_to_files({}, {""}, *lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST_F(Tags, SpellingsOfOneNameGiveOneTagLinkedToEveryPresentFile) {
  const auto a = add();
  const auto b = add();
  const auto gone = add(1);
  auto r = add_tags_to_files({a, gone, b, a, 777}, {" Kick ", "KICK", "kick", "Snare"}, *lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_of(r.value()), (std::vector<std::string>{"kick:2", "snare:2"}));
  EXPECT_EQ(tags_of(a).size(), 2u);
  EXPECT_EQ(tags_of(b).size(), 2u);
  EXPECT_TRUE(tags_of(gone).empty());
  EXPECT_EQ(*lib.integer("SELECT created_at > 1600000000 FROM tags WHERE name = 'kick'"), 1);
}

TEST_F(Tags, CountsIncludeMissingFilesAndExistingLinksStay) {
  const auto a = add();
  const auto gone = add(1);
  const auto kick = lib.tag("kick", 123);
  lib.link(a, kick);
  lib.link(gone, kick);
  const auto b = add();
  auto r = add_tags_to_files({a, b}, {"kick"}, *lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->at(0).id, kick);
  EXPECT_EQ(r->at(0).count, 3);
  EXPECT_EQ(*lib.integer("SELECT created_at FROM tags WHERE id = " + std::to_string(kick)), 123);
}

TEST_F(Tags, OnlyMissingOrUnknownFilesCreateNoTag) {
  const auto gone = add(1);
  auto r = add_tags_to_files({gone, 4242}, {"brand-new"}, *lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(tag_rows(), 0);
}

TEST_F(Tags, ADatabaseErrorStoresNoNameAndNoLink) {
  const auto a = add();
  const auto b = add();
  lib.sql("CREATE TRIGGER refuse_b BEFORE INSERT ON file_tags WHEN NEW.file_id = " + std::to_string(b) +
          " BEGIN SELECT RAISE(ABORT, 'link refused'); END");
  auto r = add_tags_to_files({a, b}, {"kick"}, *lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "link refused");
  EXPECT_EQ(tag_rows(), 0);
  EXPECT_TRUE(tags_of(a).empty());
}

TEST_F(Tags, GetTagsListsLinkedTagsByCountThenName) {
  const auto a = add();
  const auto b = add();
  const auto gone = add(1);
  const auto kick = lib.tag("kick");
  const auto drums = lib.tag("drums");
  const auto bass = lib.tag("bass");
  lib.tag("unused");
  for (auto f : {a, b, gone}) lib.link(f, kick);
  lib.link(a, drums);
  lib.link(b, bass);
  auto r = get_tags(*lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_of(r.value()), (std::vector<std::string>{"kick:3", "bass:1", "drums:1"}));
}

TEST_F(Tags, RemovingTheLastPresentFileOfATagDeletesTheTag) {
  const auto a = add();
  const auto b = add();
  const auto kick = lib.tag("kick");
  lib.link(a, kick);
  lib.link(b, kick);
  ASSERT_TRUE(remove_tag_from_files({a}, kick, *lib.db).ok());
  EXPECT_EQ(tag_rows(), 1);
  ASSERT_TRUE(remove_tag_from_files({b}, kick, *lib.db).ok());
  EXPECT_EQ(tag_rows(), 0);
  EXPECT_TRUE(get_tags(*lib.db)->empty());
}

TEST_F(Tags, ATagThatAMissingFileStillCarriesStays) {
  const auto a = add();
  const auto gone = add(1);
  const auto kick = lib.tag("kick");
  lib.link(a, kick);
  lib.link(gone, kick);
  ASSERT_TRUE(remove_tag_from_files({a, gone}, kick, *lib.db).ok());
  EXPECT_EQ(tags_of(gone), std::vector<std::int64_t>{kick});
  EXPECT_EQ(names_of(*get_tags(*lib.db)), std::vector<std::string>{"kick:1"});
}

TEST_F(Tags, RemovingFromNoPresentFileChangesNothingNotEvenAnUnusedTag) {
  const auto gone = add(1);
  const auto unused = lib.tag("unused");
  ASSERT_TRUE(remove_tag_from_files({}, unused, *lib.db).ok());
  ASSERT_TRUE(remove_tag_from_files({gone, 999}, unused, *lib.db).ok());
  EXPECT_EQ(tag_rows(), 1);
  ASSERT_TRUE(remove_tag_from_files({add()}, 5555, *lib.db).ok());
  EXPECT_EQ(tag_rows(), 1);
}

TEST_F(Tags, DeletedFilesLeaveTheirTagForReuseWithItsIdAndDate) {
  const auto a = add();
  auto first = add_tags_to_files({a}, {"kick"}, *lib.db);
  ASSERT_TRUE(first.ok());
  const auto created = *lib.integer("SELECT created_at FROM tags");
  lib.sql("UPDATE tags SET created_at = 42");
  lib.sql("DELETE FROM files WHERE id = " + std::to_string(a));
  EXPECT_TRUE(get_tags(*lib.db)->empty());
  EXPECT_GT(created, 0);

  auto again = add_tags_to_files({add()}, {"KICK"}, *lib.db);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->at(0).id, first->at(0).id);
  EXPECT_EQ(*lib.integer("SELECT created_at FROM tags"), 42);
}

TEST_F(Tags, ExistingFileIdsKeepsTheGivenOrderAndRepeats) {
  std::vector<std::int64_t> ids;
  lib.sql("BEGIN");
  for (int i = 0; i < 1200; ++i) ids.push_back(add(i % 3 == 0 ? 1 : 0));
  lib.sql("COMMIT");
  auto g = lib.lock();
  auto small = catalogue::existing_file_ids(g.conn(), std::vector<std::int64_t>{ids[2], ids[1], ids[2], 99999, ids[3]});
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
  auto r = catalogue::existing_file_ids(g.conn(), asked);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), expected);
}

TEST_F(Tags, DeleteTagIfOrphanedDeletesOnlyATagWithoutLinks) {
  const auto a = add(1);
  const auto used = lib.tag("used");
  const auto lonely = lib.tag("lonely");
  lib.link(a, used);
  auto g = lib.lock();
  EXPECT_EQ(catalogue::delete_tag_if_orphaned(g.conn(), used).value(), 0);
  EXPECT_EQ(catalogue::delete_tag_if_orphaned(g.conn(), lonely).value(), 1);
  EXPECT_EQ(catalogue::delete_tag_if_orphaned(g.conn(), lonely).value(), 0);
}

}  // namespace
}  // namespace tolvy::commands
