// The source-folder registry on a real SQLite library: registering a picked
// folder in every case, absorbing sources picked above, and the start-up
// merge of nested sources.
#include "folders/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "folders/exclusions.h"
#include "folders/source_paths.h"
#include "records/json.h"
#include "support/library.h"
#include "util/json.h"

namespace tolvy::folders {
namespace {

using S = paths::PathStyle;

// Inserts the row directly instead of through register_folder, which would absorb or refuse nested
// paths. Tests can thus start from sources lying inside each other. The returned row id is the
// source's id.
std::int64_t add_source(db::Connection& conn, const std::string& path, std::int64_t added_at = 100) {
  auto st = conn.prepare("INSERT INTO folders (path, added_at) VALUES (?1, ?2)");
  st->bind(1, path).bind(2, added_at);
  EXPECT_TRUE(st->run().ok());
  return conn.last_insert_rowid();
}

// An ASSERT here leaves only this helper; the calling test runs on, though it is marked as failed.
void add_exclusion(db::Connection& conn, const std::string& path) {
  ASSERT_TRUE(exclude_folder(conn, path, 50).ok());
}

// Every file gets the same name, so tests tell files apart by path alone.
std::int64_t add_file(db::Connection& conn, std::int64_t folder_id, const std::string& path) {
  auto st = conn.prepare("INSERT INTO files (folder_id, path, name, date_added) VALUES (?1, ?2, 'x.wav', 1)");
  st->bind(1, folder_id).bind(2, path);
  EXPECT_TRUE(st->run().ok()) << path;
  return conn.last_insert_rowid();
}

// "id path" of every source, by id.
std::vector<std::string> sources(db::Connection& conn) {
  auto st = conn.prepare("SELECT id, path FROM folders ORDER BY id");
  std::vector<std::string> out;
  while (st->step().value()) out.push_back(std::to_string(st->get_i64(0).value()) + " " + st->get_text(1).value());
  return out;
}

std::vector<std::string> exclusions(db::Connection& conn) {
  auto st = conn.prepare("SELECT path FROM excluded_folders ORDER BY path");
  std::vector<std::string> out;
  while (st->step().value()) out.push_back(st->get_text(0).value());
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> file_owners(db::Connection& conn) {
  auto st = conn.prepare("SELECT path, folder_id FROM files ORDER BY path");
  std::vector<std::pair<std::string, std::int64_t>> out;
  while (st->step().value()) out.emplace_back(st->get_text(0).value(), st->get_i64(1).value());
  return out;
}

TEST(RegisterFolder, EveryOutcome) {
  const std::string inside_old = "This folder is inside excluded folder Old. Bring it back in Settings → Excluded Folders";
  struct Row {
    const char* name;
    // Each row starts with an empty library, so a source's id is its position in this list,
    // counted from 1.
    std::vector<std::string> sources;   // ids 1, 2, ... in this order
    std::vector<std::string> excluded;
    std::string picked;
    std::string answer;                 // JSON of the result, or the error text
    bool ok;
    std::vector<std::string> sources_after;
    std::vector<std::string> excluded_after;
  };
  // Where several rules could apply, the row shows which wins. With both Old and Old/Kicks
  // excluded, the refusal names Old, the outer one. Lifting the exclusion of /s/Samples keeps its
  // id 2 and leaves the deeper exclusion of /s/Samples/Old in place. Picking /s/Samples above
  // sources 1 and 2 removes both and creates id 4, while /s/Samples2 keeps id 3; the absorbed
  // paths are listed by bytes, Bass before Drums, not by id.
  const Row rows[] = {
      {"new source, trailing separators trimmed", {}, {}, "/s/Samples///",
       R"({"kind":"added","folderId":1,"absorbed":[]})", true, {"1 /s/Samples"}, {}},
      {"the root keeps its separator", {}, {}, "///", R"({"kind":"added","folderId":1,"absorbed":[]})", true,
       {"1 /"}, {}},
      {"empty", {}, {}, "", "The path cannot be empty", false, {}, {}},
      {"equal to a source", {"/s/Samples"}, {}, "/s/Samples/", "This folder is already added", false,
       {"1 /s/Samples"}, {}},
      {"equal to an excluded source brings it back", {"/s/Other", "/s/Samples"}, {"/s/Samples", "/s/Samples/Old"},
       "/s/Samples", R"({"kind":"added","folderId":2,"absorbed":[]})", true, {"1 /s/Other", "2 /s/Samples"},
       {"/s/Samples/Old"}},
      {"inside a source", {"/s/Samples"}, {}, "/s/Samples/Drums",
       R"({"kind":"inside","folderId":1,"rootPath":"/s/Samples","path":"/s/Samples/Drums"})", true,
       {"1 /s/Samples"}, {}},
      {"inside a source, its own exclusion lifted", {"/s/Samples"}, {"/s/Samples/Drums"}, "/s/Samples/Drums/",
       R"({"kind":"insideRestored","folderId":1,"rootPath":"/s/Samples","path":"/s/Samples/Drums"})", true,
       {"1 /s/Samples"}, {}},
      {"inside the outermost of nested sources", {"/s/Samples/Kits", "/s/Samples"}, {}, "/s/Samples/Kits/808",
       R"({"kind":"inside","folderId":2,"rootPath":"/s/Samples","path":"/s/Samples/Kits/808"})", true,
       {"1 /s/Samples/Kits", "2 /s/Samples"}, {}},
      {"inside an excluded folder names it", {"/s/Samples"}, {"/s/Samples/Old/Kicks", "/s/Samples/Old"},
       "/s/Samples/Old/Kicks/Hard", inside_old, false, {"1 /s/Samples"},
       {"/s/Samples/Old", "/s/Samples/Old/Kicks"}},
      {"a sibling that merely begins alike is a new source", {"/s/Samples"}, {}, "/s/Samples2",
       R"({"kind":"added","folderId":2,"absorbed":[]})", true, {"1 /s/Samples", "2 /s/Samples2"}, {}},
      {"above two sources absorbs them in byte order", {"/s/Samples/Drums", "/s/Samples/Bass", "/s/Samples2"}, {},
       "/s/Samples", R"({"kind":"added","folderId":4,"absorbed":["/s/Samples/Bass","/s/Samples/Drums"]})", true,
       {"3 /s/Samples2", "4 /s/Samples"}, {}},
      // Outside every source: the exclusion rules of an area apply too.
      {"new source inside an excluded folder is refused", {}, {"/s/Samples/Old"}, "/s/Samples/Old/Kicks",
       "This folder is inside excluded folder Old. Bring it back in Settings → Excluded Folders", false, {},
       {"/s/Samples/Old"}},
      {"new source that was excluded loses its exclusion", {}, {"/s/Loose"}, "/s/Loose",
       R"({"kind":"added","folderId":1,"absorbed":[]})", true, {"1 /s/Loose"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto conn = test::open_memory_library();
    for (const auto& s : row.sources) add_source(conn, s);
    for (const auto& e : row.excluded) add_exclusion(conn, e);

    auto r = register_folder(conn, row.picked, 1700000000);
    // A mismatch ends the whole test, so later rows do not run; the message prints the actual
    // answer because the flag alone would not explain it.
    ASSERT_EQ(r.ok(), row.ok) << (r.ok() ? util::to_json(r.value()) : r.error());
    EXPECT_EQ(r.ok() ? util::to_json(r.value()) : r.error(), row.answer);
    EXPECT_EQ(sources(conn), row.sources_after);
    EXPECT_EQ(exclusions(conn), row.excluded_after);
    // SQLite leaves autocommit mode while a transaction is open, so this also checks that refused
    // picks end theirs.
    EXPECT_TRUE(conn.autocommit()) << "a transaction was left open";
  }
}

TEST(RegisterFolder, NewSourceStoresTheGivenTime) {
  auto conn = test::open_memory_library();
  ASSERT_TRUE(register_folder(conn, "/s/Samples", 1700000123).ok());
  auto st = conn.prepare("SELECT added_at FROM folders");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->get_i64(0).value(), 1700000123);
}

// Absorbing must change only the owner of a file row. Deleting the rows and scanning them again
// would lose what the user had entered.
TEST(RegisterFolder, AbsorbedSourcesHandTheirFilesOverUnchanged) {
  auto conn = test::open_memory_library();
  const auto drums = add_source(conn, "/s/Samples/Drums");
  const auto bass = add_source(conn, "/s/Samples/Bass");
  const auto other = add_source(conn, "/s/Samples2");
  add_file(conn, drums, "/s/Samples/Drums/kick.wav");
  add_file(conn, bass, "/s/Samples/Bass/sub.wav");
  add_file(conn, other, "/s/Samples2/keep.wav");
  // Sets values that add_file does not, so a row that was recreated instead of moved would show up
  // below.
  ASSERT_TRUE(conn.execute_batch("UPDATE files SET is_favorite = 1, comment = 'c', bpm = 120, "
                                 "bpm_source = 'manual' WHERE path = '/s/Samples/Drums/kick.wav'")
                  .ok());

  auto r = register_folder(conn, "/s/Samples", 1);
  ASSERT_TRUE(r.ok()) << r.error();
  // The new source has an id of its own; files of both absorbed sources must carry it, while those
  // of /s/Samples2 keep their old owner.
  const auto id = r->folder_id;
  EXPECT_EQ(file_owners(conn), (std::vector<std::pair<std::string, std::int64_t>>{
                                   {"/s/Samples/Bass/sub.wav", id},
                                   {"/s/Samples/Drums/kick.wav", id},
                                   {"/s/Samples2/keep.wav", other}}));
  auto st = conn.prepare("SELECT is_favorite, comment, bpm, bpm_source FROM files WHERE path = ?1");
  st->bind(1, "/s/Samples/Drums/kick.wav");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->get_i64(0).value(), 1);
  EXPECT_EQ(st->get_text(1).value(), "c");
  EXPECT_EQ(st->get_f64(2).value(), 120.0);
  EXPECT_EQ(st->get_text(3).value(), "manual");
}

TEST(RegisterFolder, AnUnreadableExclusionFailsInsteadOfBeingSkipped) {
  auto conn = test::open_memory_library();
  add_source(conn, "/s/Samples");
  // A blob keeps its type in a TEXT column and cannot be read as a path.
  ASSERT_TRUE(conn.execute_batch("INSERT INTO excluded_folders VALUES (x'2f73', 1)").ok());
  // The path is inside /s/Samples and would normally be answered as an area of it. An exclusion
  // that cannot be read might cover it, so the call has to fail rather than guess.
  auto r = register_folder(conn, "/s/Samples/Old/Kicks", 1);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(sources(conn), std::vector<std::string>{"1 /s/Samples"});
}

// The sources are added as C, A, B, so the outermost has neither the lowest nor the highest id and
// the merge cannot lean on id order. /s/AB shares the prefix /s/A without a separator after it and
// must survive.
TEST(MergeNestedFolders, ChainCollapsesIntoTheOutermost) {
  auto conn = test::open_memory_library();
  const auto c = add_source(conn, "/s/A/B/C");
  const auto a = add_source(conn, "/s/A");
  const auto b = add_source(conn, "/s/A/B");
  const auto lone = add_source(conn, "/s/AB");
  add_file(conn, a, "/s/A/a.wav");
  add_file(conn, b, "/s/A/B/b.wav");
  add_file(conn, c, "/s/A/B/C/c.wav");
  add_file(conn, lone, "/s/AB/x.wav");

  auto merged = merge_nested_folders(conn);
  ASSERT_TRUE(merged.ok()) << merged.error();
  // The count is of sources merged away, here B and C, not of those that remain.
  EXPECT_EQ(merged.value(), 2u);
  EXPECT_EQ(sources(conn), (std::vector<std::string>{std::to_string(a) + " /s/A", std::to_string(lone) + " /s/AB"}));
  // C's file goes straight to A, not to B, which disappears too. The list is in byte order:
  // capitals sort before small letters, so B/C/c.wav precedes B/b.wav, and that precedes a.wav.
  EXPECT_EQ(file_owners(conn), (std::vector<std::pair<std::string, std::int64_t>>{
                                   {"/s/A/B/C/c.wav", a}, {"/s/A/B/b.wav", a}, {"/s/A/a.wav", a}, {"/s/AB/x.wav", lone}}));

  // A second run finds nothing nested and reports 0, so repeating the merge at every start does no
  // harm.
  auto again = merge_nested_folders(conn);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), 0u);
}

TEST(MergeNestedFolders, FailureLeavesTheSourcesAsTheyWere) {
  auto conn = test::open_memory_library();
  const auto a = add_source(conn, "/s/A");
  const auto b = add_source(conn, "/s/A/B");
  add_file(conn, b, "/s/A/B/b.wav");
  // The trigger makes every delete from folders fail, which breaks the merge at the point where it
  // removes the inner source.
  ASSERT_TRUE(conn.execute_batch("CREATE TRIGGER no_delete BEFORE DELETE ON folders BEGIN "
                                 "SELECT RAISE(ABORT, 'folders are locked'); END")
                  .ok());
  auto merged = merge_nested_folders(conn);
  ASSERT_FALSE(merged.ok());
  // The text raised by the trigger reaches the caller unchanged.
  EXPECT_EQ(merged.error(), "folders are locked");
  EXPECT_EQ(sources(conn), (std::vector<std::string>{std::to_string(a) + " /s/A", std::to_string(b) + " /s/A/B"}));
  // The file still belongs to B: the merge must undo any change of owner along with the failed
  // delete, or the file would sit under A while B still exists.
  EXPECT_EQ(file_owners(conn), (std::vector<std::pair<std::string, std::int64_t>>{{"/s/A/B/b.wav", b}}));
  EXPECT_TRUE(conn.autocommit());
}

TEST(SourcePaths, TrimIsStrictlyInsideAndFileName) {
  struct Trim {
    const char* in;
    S style;
    const char* out;
  };
  const Trim trims[] = {
      {"/s/Samples/", S::Posix, "/s/Samples"},  {"/", S::Posix, "/"},
      {"/s/a\\", S::Posix, "/s/a\\"},           {"D:\\", S::Windows, "D:\\"},
      {"D:\\\\\\", S::Windows, "D:\\"},         {"D:", S::Windows, "D:"},
      {"D:\\Samples\\", S::Windows, "D:\\Samples"}, {"D:\\Samples/", S::Windows, "D:\\Samples/"},
      {"\\\\", S::Windows, "\\"},
  };
  for (const auto& t : trims) EXPECT_EQ(trim_picked_folder(t.in, t.style).value(), t.out) << t.in;

  EXPECT_TRUE(is_strictly_inside("/s/Samples/Drums", "/s/Samples"));
  EXPECT_FALSE(is_strictly_inside("/s/Samples", "/s/Samples"));
  EXPECT_FALSE(is_strictly_inside("/s/Samples2", "/s/Samples"));
  // Letter case counts: samples and Samples are different folders here.
  EXPECT_FALSE(is_strictly_inside("/s/samples/Drums", "/s/Samples"));
  EXPECT_TRUE(is_strictly_inside("/s", "/"));
  EXPECT_TRUE(is_strictly_inside("D:\\Samples", "D:\\", S::Windows));
  EXPECT_FALSE(is_strictly_inside("D:\\Samples2", "D:\\Samples", S::Windows));

  EXPECT_EQ(file_name_str("/s/Samples/Old"), "Old");
  // A root has no last part, so the whole path is given back instead of an empty name.
  EXPECT_EQ(file_name_str("/"), "/");
  EXPECT_EQ(file_name_str("D:\\Samples\\Old", S::Windows), "Old");
  EXPECT_EQ(file_name_str("D:\\", S::Windows), "D:\\");
  // The byte 0xff cannot occur in UTF-8. For a last part that is not valid text the result is the
  // full path, not just that part.
  EXPECT_EQ(file_name_str("/s/\xff"), "/s/\xff");
}

}  // namespace
}  // namespace tolvy::folders
