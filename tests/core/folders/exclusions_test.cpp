// Excluded folders: the path test the scan prunes with, the loader, the two
// commands that manage and list exclusions, and the stored spelling a folder
// removal forgets rows under.
#include "folders/exclusions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/folders_exclusions.h"
#include "paths/byte_names.h"
#include "records/json.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"
#include "support/temp.h"
#include "util/clock.h"
#include "util/json.h"

namespace tolvy::folders {
namespace {

namespace fs = std::filesystem;
using S = paths::PathStyle;

// Reads the table directly instead of through the list command, so a test of the write path does
// not depend on the code that lists rows. The guard is held until the return, and the tests call
// this between commands, not while holding a guard of their own.
std::vector<std::pair<std::string, std::int64_t>> stored(AppDb& db) {
  auto g = db.lock();
  // Sorting by path makes the comparison independent of insertion order.
  auto st = g->conn().prepare("SELECT path, excluded_at FROM excluded_folders ORDER BY path");
  std::vector<std::pair<std::string, std::int64_t>> out;
  while (st->step().value()) out.emplace_back(st->get_text(0).value(), st->get_i64(1).value());
  return out;
}

// A path is inside when the exclusion is a prefix and the match ends at a separator or at the end
// of the path. For "/d/Drums" and "/d/Drums2/k.wav" the first eight bytes agree, but the next byte
// is "2" and not a separator, so the sibling stays in the scan.
TEST(IsInExcludedFolder, ByteRangesOfEachExclusion) {
  struct Row {
    const char* name;
    std::vector<std::string> excluded;
    const char* path;
    // The style is an argument, so the Windows rows run on any host. In that style only the
    // backslash separates in these rows, and letter case still counts.
    S style;
    bool expected;
  };
  const Row rows[] = {
      {"equal", {"/d/A"}, "/d/A", S::Posix, true},
      {"inside", {"/d/A"}, "/d/A/x.wav", S::Posix, true},
      {"deep inside", {"/d/A"}, "/d/A/b/c/x.wav", S::Posix, true},
      {"sibling prefix", {"/d/Drums"}, "/d/Drums2/k.wav", S::Posix, false},
      {"sibling with a blank", {"/d/Drums"}, "/d/Drums Two/k.wav", S::Posix, false},
      {"other letter case", {"/d/A"}, "/d/a/x.wav", S::Posix, false},
      {"the parent", {"/d/A"}, "/d", S::Posix, false},
      {"trailing separator ignored", {"/d/A/"}, "/d/A/x.wav", S::Posix, true},
      {"second of several", {"/x", "/d/A"}, "/d/A/x.wav", S::Posix, true},
      {"the root excludes everything", {"/"}, "/d/x.wav", S::Posix, true},
      {"empty list", {}, "/d/A/x.wav", S::Posix, false},
      {"windows inside", {"D:\\A"}, "D:\\A\\x.wav", S::Windows, true},
      {"windows sibling", {"D:\\A"}, "D:\\AB\\x.wav", S::Windows, false},
      {"windows letter case", {"D:\\A"}, "d:\\a\\x.wav", S::Windows, false},
      {"windows trailing backslash", {"D:\\A\\"}, "D:\\A\\x.wav", S::Windows, true},
      {"windows forward slash is no separator", {"D:\\A"}, "D:\\A/x.wav", S::Windows, false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_in_excluded_folder(r.path, r.excluded, r.style), r.expected) << r.name;
}

// A folder whose name is no valid UTF-8 is stored in its reversible text
// form; whether it exists is asked of the name on disk, byte for byte.
TEST(ListExcludedFolders, ExistenceIsThatOfTheNameOnDisk) {
  test::TempDir tmp;
  // The bytes 0xff and 0xfe never occur in valid UTF-8, so this name cannot be stored as it is.
  // Creating it needs a file system that accepts arbitrary bytes in names.
  const std::string disk = (tmp / "Kits \xff\xfe").string();
  fs::create_directories(disk);
  const std::string stored_path = paths::stored_from_disk(disk);
  // If the stored form equalled the disk name, the checks below would pass without any conversion
  // taking place.
  ASSERT_NE(stored_path, disk) << "the name needs its stored form for this test";
  auto db = test::make_app_db();
  ASSERT_TRUE(commands::set_folder_excluded(stored_path, true, 100, *db).ok());
  auto list = commands::list_excluded_folders(*db);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().path, stored_path);
  // True here means the stored text was turned back into the disk bytes before the lookup, because
  // no folder exists under the stored spelling.
  EXPECT_TRUE(list->front().exists_on_disk);
  fs::remove(disk);
  // Listing again after the removal gives false, so existence is looked up at each listing and is
  // not saved with the row.
  EXPECT_FALSE(commands::list_excluded_folders(*db)->front().exists_on_disk);
}

TEST(LoadExcludedFolders, ReadsEveryRow) {
  auto conn = test::open_memory_library();
  ASSERT_TRUE(exclude_folder(conn, "/b", 2).ok());
  ASSERT_TRUE(exclude_folder(conn, "/a", 1).ok());
  auto list = load_excluded_folders(conn);
  ASSERT_TRUE(list.ok()) << list.error();
  // Sorted before comparing, because the order of the loaded list is not part of what this test
  // requires.
  std::sort(list->begin(), list->end());
  EXPECT_EQ(list.value(), (std::vector<std::string>{"/a", "/b"}));
}

// A shortened list would let a scan walk a folder the user excluded.
TEST(LoadExcludedFolders, AnUnreadableRowIsAnErrorNotAShorterList) {
  auto conn = test::open_memory_library();
  ASSERT_TRUE(exclude_folder(conn, "/a", 1).ok());
  // The value is a blob holding the bytes of "/b". The text getter refuses blobs, so the whole
  // load has to fail even though the first row is readable.
  ASSERT_TRUE(conn.execute_batch("INSERT INTO excluded_folders VALUES (x'2f62', 2)").ok());
  EXPECT_FALSE(load_excluded_folders(conn).ok());

  // A fresh connection has no schema, and the engine's message is expected to come through
  // unchanged.
  auto no_table = db::Connection::open_memory();
  auto r = load_excluded_folders(*no_table);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no such table: excluded_folders");
}

TEST(SetFolderExcluded, TrimsStoresRedatesAndRemoves) {
  auto db = test::make_app_db();
  // Nothing is left of "///" once its separators are trimmed, so it gets the same refusal as an
  // empty path and is not taken as the root. Removing an exclusion applies the same check as
  // adding one.
  EXPECT_EQ(commands::set_folder_excluded("///", true, 5, *db).error(), "The path cannot be empty");
  EXPECT_EQ(commands::set_folder_excluded("", false, std::nullopt, *db).error(), "The path cannot be empty");

  // Trimming happens before the write, so this call and the later one without separators address a
  // single row. The second one moves its date from 10 to 30 instead of adding a duplicate.
  ASSERT_TRUE(commands::set_folder_excluded("/s/Samples//", true, 10, *db).ok());
  ASSERT_TRUE(commands::set_folder_excluded("/s/Other", true, 20, *db).ok());
  ASSERT_TRUE(commands::set_folder_excluded("/s/Samples", true, 30, *db).ok());
  EXPECT_EQ(stored(*db), (std::vector<std::pair<std::string, std::int64_t>>{{"/s/Other", 20}, {"/s/Samples", 30}}));

  // Removal trims too, so "/s/Other/" finds the row stored as "/s/Other". Removing a folder that
  // was not excluded succeeds and changes nothing, which lets a caller repeat the request.
  ASSERT_TRUE(commands::set_folder_excluded("/s/Other/", false, std::nullopt, *db).ok());
  ASSERT_TRUE(commands::set_folder_excluded("/s/never", false, std::nullopt, *db).ok());
  EXPECT_EQ(stored(*db), (std::vector<std::pair<std::string, std::int64_t>>{{"/s/Samples", 30}}));

  // With no time given the command uses the current clock. Readings before and after bracket the
  // stored value, so the test holds even when the second changes in between.
  const auto before = util::now_unix_seconds();
  ASSERT_TRUE(commands::set_folder_excluded("/s/Now", true, std::nullopt, *db).ok());
  const auto after = util::now_unix_seconds();
  const auto rows = stored(*db);
  // The rows come back sorted by path and "N" sorts before "S", so the new folder is at the front.
  ASSERT_EQ(rows.front().first, "/s/Now");
  EXPECT_GE(rows.front().second, before);
  EXPECT_LE(rows.front().second, after);
}

TEST(SetFolderExcluded, PoisonedLockChangesNothing) {
  auto db = test::make_app_db();
  db->poison();
  // The path "///" would be refused as empty, so getting the poisoned text shows that the lock is
  // taken before the path is looked at.
  EXPECT_EQ(commands::set_folder_excluded("///", true, 5, *db).error(), kPoisoned);
  EXPECT_EQ(commands::list_excluded_folders(*db).error(), kPoisoned);
}

TEST(ListExcludedFolders, NewestFirstThenByPathWithExistenceOnDisk) {
  test::TempDir tmp;
  fs::create_directories(tmp / "here");
  // A plain file in place of an excluded folder must be listed as not existing, since only a
  // directory counts.
  test::write_file(tmp / "file.wav", "RIFF");
  // A link to a directory counts as existing, so the lookup follows links.
  fs::create_directory_symlink(tmp / "here", tmp / "link");
  const std::string here = (tmp / "here").string();
  const std::string gone = (tmp / "gone").string();
  const std::string file = (tmp / "file.wav").string();
  const std::string link = (tmp / "link").string();

  auto db = test::make_app_db();
  // This row and the next share the date 100 and are added in reverse path order, so the expected
  // list can only come from the second sort key.
  ASSERT_TRUE(commands::set_folder_excluded(here, true, 100, *db).ok());
  ASSERT_TRUE(commands::set_folder_excluded(gone, true, 100, *db).ok());
  ASSERT_TRUE(commands::set_folder_excluded(file, true, 50, *db).ok());
  ASSERT_TRUE(commands::set_folder_excluded(link, true, 200, *db).ok());
  {
    // The block ends the guard's life before the list command needs the lock.
    auto g = db->lock();
    // Rows that cannot be read are left out of the list.
    ASSERT_TRUE(g->conn().execute_batch("INSERT INTO excluded_folders VALUES (x'2f62', 300);"
                                        "INSERT INTO excluded_folders VALUES ('/t', 'soon')")
                    .ok());
  }

  auto list = commands::list_excluded_folders(*db);
  ASSERT_TRUE(list.ok()) << list.error();
  // Dates fall from 200 to 50, and the two rows dated 100 are ordered by path, "gone" before
  // "here". The blob row dated 300 would stand first if it were not dropped.
  const std::string expected = "[" + util::to_json(ExcludedFolderDto{link, 200, true}) + "," +
                               util::to_json(ExcludedFolderDto{gone, 100, false}) + "," +
                               util::to_json(ExcludedFolderDto{here, 100, true}) + "," +
                               util::to_json(ExcludedFolderDto{file, 50, false}) + "]";
  EXPECT_EQ(util::to_json(list.value()), expected);
  // The expected text is built with the same serializer as the result, so a renamed field would
  // change both sides alike. These two literal checks pin the field names and their order.
  EXPECT_NE(expected.find(R"({"path":")"), std::string::npos);
  EXPECT_NE(expected.find(R"(","excludedAt":200,"existsOnDisk":true})"), std::string::npos);
}

TEST(StoredForm, TheSourceFolderAsStoredFollowedByTheRestOfTheCanonicalPath) {
  test::TempDir tmp;
  fs::create_directories(tmp / "real" / "Drums" / "Kicks");
  fs::create_directories(tmp / "plain" / "Loops");
  fs::create_directory_symlink(tmp / "real", tmp / "via");
  // The temporary folder may itself be reached through a link, so the expected texts are built
  // from resolved paths.
  const std::string real = fs::canonical(tmp / "real").string();
  const std::string plain = fs::canonical(tmp / "plain").string();
  // Only the parent is resolved. Resolving the link as well would turn it into the real folder and
  // leave nothing to tell the two spellings apart.
  const std::string via = fs::canonical(tmp.path()).string() + "/via";

  auto conn = test::open_memory_library();
  // A source reached through a link, one stored with a trailing separator,
  // and one that no longer resolves (passed over).
  test::insert_folder(conn, "/no/such/source");
  test::insert_folder(conn, via);
  test::insert_folder(conn, plain + "/");

  struct Row {
    const char* name;
    std::string canonical;
    std::string stored;
  };
  // With the source stored as ".../via" and resolving to ".../real", the path
  // ".../real/Drums/Kicks" loses the resolved part, and the rest "/Drums/Kicks" is appended to
  // ".../via". Rows in the database carry that spelling, so a removal that used the canonical path
  // would not find them. The last row shows that the match must end at a component: ".../reality"
  // starts with ".../real" but is not below it.
  const Row rows[] = {
      {"a source itself keeps its stored spelling", real, via},
      {"below a linked source the rest follows its stored spelling", real + "/Drums/Kicks", via + "/Drums/Kicks"},
      {"a stored trailing separator is not doubled", plain + "/Loops", plain + "/Loops"},
      {"the source stored with a separator is answered as stored", plain, plain + "/"},
      {"outside every source the path answers itself", fs::canonical(tmp.path()).string(),
       fs::canonical(tmp.path()).string()},
      {"a sibling sharing a prefix is not inside", real + "ity", real + "ity"},
  };
  for (const auto& row : rows) {
    // The link source is inserted after one that cannot be resolved, so a correct answer for it
    // also shows that the lookup moves on past the bad row.
    auto r = stored_form(conn, row.canonical);
    ASSERT_TRUE(r.ok()) << row.name << ": " << r.error();
    EXPECT_EQ(r.value(), row.stored) << row.name;
  }
}

}  // namespace
}  // namespace tolvy::folders
