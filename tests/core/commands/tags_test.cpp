/*
 * Checks adding, listing and removing tags on a library whose files exist only as rows. The tests
 * put files, tags and links in place through EditLibrary, call a command, then compare its answer
 * with what SQL finds in the tables. Missing files are the recurring case: they count in the
 * totals, but the commands neither link nor unlink them. A tag's row can also outlive its links,
 * so several tests count the rows directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/tags.h"
#include "support/catalogue_edit.h"

namespace tolvy::commands {
namespace {

constexpr const char* kSpaces = "A tag name cannot contain spaces";
constexpr const char* kComma = "A tag name cannot contain a comma or a semicolon";

// GoogleTest builds a new fixture for each test, so the library, the folder and the numbering
// start afresh. lib must stay first, because the initialiser of folder already uses it.
class Tags : public ::testing::Test {
 protected:
  test::EditLibrary lib;
  std::int64_t folder = lib.folder("/samples");
  int next = 0;

  // Adds a row with a path of its own, thanks to the running number. Passing 1 marks the file as
  // missing.
  std::int64_t add(std::int64_t missing = 0) {
    return lib.file_at(folder, "/samples/f" + std::to_string(next++) + ".wav", missing);
  }
  std::vector<std::int64_t> tags_of(std::int64_t file) {
    return lib.integers("SELECT tag_id FROM file_tags WHERE file_id = " + std::to_string(file) + " ORDER BY tag_id");
  }
  // Counts tags without links too, which get_tags leaves out.
  std::int64_t tag_rows() { return *lib.integer("SELECT COUNT(*) FROM tags"); }
};

// Joins name and count, as in "kick:2", so that one comparison covers names, counts and order.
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
  // Names are checked in order and before the ids: the first row stops at "bad name" and never
  // reaches the empty one, and with both lists empty it is the lack of names that is reported.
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
  // "ok" was valid and came before the bad name, yet it was not stored: all names are checked
  // before anything is written.
  EXPECT_EQ(tag_rows(), 0);
}

TEST_F(Tags, APoisonedLockWinsOverValidation) {
  lib.db->poison();
  // Both arguments would fail validation, so this answer shows that the lock is taken first.
  auto r = add_tags_to_files({}, {""}, *lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST_F(Tags, SpellingsOfOneNameGiveOneTagLinkedToEveryPresentFile) {
  const auto a = add();
  const auto b = add();
  const auto gone = add(1);
  // The ids hold a twice, a missing file and an unknown 777; the first three names become "kick"
  // once trimmed and put in lower case. What remains is two files and two tags, hence a count of 2
  // for each.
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
  // A fixed date that the clock would not give, so a rewritten tag row would show.
  const auto kick = lib.tag("kick", 123);
  lib.link(a, kick);
  lib.link(gone, kick);
  const auto b = add();
  auto r = add_tags_to_files({a, b}, {"kick"}, *lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->at(0).id, kick);
  // 3 is a, the missing file and b. Linking a again adds nothing.
  EXPECT_EQ(r->at(0).count, 3);
  EXPECT_EQ(*lib.integer("SELECT created_at FROM tags WHERE id = " + std::to_string(kick)), 123);
}

TEST_F(Tags, OnlyMissingOrUnknownFilesCreateNoTag) {
  const auto gone = add(1);
  auto r = add_tags_to_files({gone, 4242}, {"brand-new"}, *lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  // With no present file to link, the call succeeds with an empty list and the new name is not
  // stored.
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(tag_rows(), 0);
}

TEST_F(Tags, ADatabaseErrorStoresNoNameAndNoLink) {
  const auto a = add();
  const auto b = add();
  // Lets the link to a through and refuses the one to b. ABORT undoes only the failing statement,
  // so the tag and any link to a vanish only if the command rolls back its whole transaction.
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
  // The missing file is linked too and counts, which gives kick its 3.
  for (auto f : {a, b, gone}) lib.link(f, kick);
  lib.link(a, drums);
  lib.link(b, bass);
  auto r = get_tags(*lib.db);
  ASSERT_TRUE(r.ok()) << r.error();
  // bass and drums tie at 1 and come in order of name, although drums was created first. "unused"
  // has no link and is left out.
  EXPECT_EQ(names_of(r.value()), (std::vector<std::string>{"kick:3", "bass:1", "drums:1"}));
}

TEST_F(Tags, RemovingTheLastPresentFileOfATagDeletesTheTag) {
  const auto a = add();
  const auto b = add();
  const auto kick = lib.tag("kick");
  lib.link(a, kick);
  lib.link(b, kick);
  ASSERT_TRUE(remove_tag_from_files({a}, kick, *lib.db).ok());
  // b still carries the tag, so its row has to stay until the second call removes the last link.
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
  // The missing file is passed in as well, but only the link of a is removed; the remaining link
  // keeps the tag alive.
  ASSERT_TRUE(remove_tag_from_files({a, gone}, kick, *lib.db).ok());
  EXPECT_EQ(tags_of(gone), std::vector<std::int64_t>{kick});
  EXPECT_EQ(names_of(*get_tags(*lib.db)), std::vector<std::string>{"kick:1"});
}

TEST_F(Tags, RemovingFromNoPresentFileChangesNothingNotEvenAnUnusedTag) {
  const auto gone = add(1);
  const auto unused = lib.tag("unused");
  ASSERT_TRUE(remove_tag_from_files({}, unused, *lib.db).ok());
  // Neither id is a present file, so nothing is removed and the cleanup of unused tags does not
  // run either.
  ASSERT_TRUE(remove_tag_from_files({gone, 999}, unused, *lib.db).ok());
  EXPECT_EQ(tag_rows(), 1);
  // Here the file is present but the tag id is unknown: still a success, and the other unused tag
  // is not swept away.
  ASSERT_TRUE(remove_tag_from_files({add()}, 5555, *lib.db).ok());
  EXPECT_EQ(tag_rows(), 1);
}

TEST_F(Tags, DeletedFilesLeaveTheirTagForReuseWithItsIdAndDate) {
  const auto a = add();
  auto first = add_tags_to_files({a}, {"kick"}, *lib.db);
  ASSERT_TRUE(first.ok());
  const auto created = *lib.integer("SELECT created_at FROM tags");
  // A recognisable date, so that the check at the end can tell a reused row from a new one.
  lib.sql("UPDATE tags SET created_at = 42");
  // Deleting the file takes its links along, as the empty list below shows, but the tag row stays.
  lib.sql("DELETE FROM files WHERE id = " + std::to_string(a));
  EXPECT_TRUE(get_tags(*lib.db)->empty());
  EXPECT_GT(created, 0);

  auto again = add_tags_to_files({add()}, {"KICK"}, *lib.db);
  ASSERT_TRUE(again.ok());
  // "KICK" is reduced to "kick" and finds the row left behind, so the id is the same as before.
  EXPECT_EQ(again->at(0).id, first->at(0).id);
  EXPECT_EQ(*lib.integer("SELECT created_at FROM tags"), 42);
}

}  // namespace
}  // namespace tolvy::commands
