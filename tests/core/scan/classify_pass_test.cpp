// The classification pass after a scan, on an in-memory library: which rows
// are candidates, what they get, and that a failure stores nothing.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>

#include "drum_classifier/path.h"
#include "scan/classify_pass.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"

namespace tolvy::scan {
namespace {

// Runs classify_area on rows placed straight into an in-memory library and reads category and
// version back by path. The pass takes rows of one source, inside one area, that are present,
// still none and below the current version. It classifies each from its path relative to the
// source folder, then stores the version and, for a drum, the category. A failure must leave both
// columns as they were, and a separate test measures how much of the table the SQL walks.
struct After {
  std::string category;
  std::optional<std::int64_t> classified_by;
};

After after(db::Connection& conn, const std::string& path) {
  auto st = conn.prepare("SELECT category, classified_by FROM files WHERE path = ?1");
  st->bind(1, path);
  EXPECT_TRUE(st->step().value()) << path;
  return {st->get_text(0).value(), st->get_opt_i64(1).value()};
}

TEST(ClassifyArea, Table) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/Samples");
  const auto other = test::insert_folder(conn, "/lib/Other");
  struct Row {
    const char* name;
    std::string path;
    std::optional<double> duration;
    std::string category;
    std::optional<std::int64_t> classified_by;
    std::int64_t folder;
    std::int64_t missing;
    std::string want_category;
    std::optional<std::int64_t> want_classified;
  };
  // 8.0 sits exactly on the limit and is already too long, while an unknown duration does not
  // count as long. Version 1 is below the current 2 and is read again; the row at 2 keeps none
  // although its name says kick.
  const Row rows[] = {
      {"a short kick", "/lib/Samples/Kicks/Kick 01.wav", 0.5, "none", {}, folder, 0, "bd", 2},
      {"the folder counts", "/lib/Samples/Snares/01.wav", 0.5, "none", {}, folder, 0, "sd", 2},
      {"8 s or longer keeps none", "/lib/Samples/Kicks/Kick 02.wav", 8.0, "none", {}, folder, 0, "none", 2},
      {"no drum in the path", "/lib/Samples/Pads/Warm.wav", 0.5, "none", {}, folder, 0, "none", 2},
      {"a NULL duration is classified", "/lib/Samples/Kicks/Kick 03.wav", {}, "none", {}, folder, 0, "bd", 2},
      {"an older version is read again", "/lib/Samples/Kicks/Kick 04.wav", 0.5, "none", 1, folder, 0, "bd", 2},
      {"the current version is not read", "/lib/Samples/Kicks/Kick 05.wav", 0.5, "none", 2, folder, 0, "none", 2},
      {"a set category is not a candidate", "/lib/Samples/Kicks/Kick 06.wav", 0.5, "synth", {}, folder, 0, "synth", {}},
      {"missing files wait", "/lib/Samples/Kicks/Kick 07.wav", 0.5, "none", {}, folder, 1, "none", {}},
      {"another source is not touched", "/lib/Samples/Kicks/Kick 08.wav", 0.5, "none", {}, other, 0, "none", {}},
  };
  for (const auto& r : rows) {
    test::FileRow f;
    f.folder_id = r.folder;
    f.path = r.path;
    f.duration = r.duration;
    f.category = r.category;
    f.classified_by = r.classified_by;
    f.is_missing = r.missing;
    test::insert_file(conn, f);
  }
  // The folder case proves something only if the bare name gives none: these two checks make sure
  // that sd for Snares/01.wav comes from the folder.
  ASSERT_EQ(drum_classifier::classify_drum_path("Snares/01.wav"), drum_classifier::DrumCategory::sd);
  ASSERT_EQ(drum_classifier::classify_drum_path("01.wav"), drum_classifier::DrumCategory::none);

  const auto n = classify_area(conn, folder, "/lib/Samples", "/lib/Samples");
  ASSERT_TRUE(n.ok()) << n.error();
  // Counts the rows that became a drum: Kick 01, Snares/01, Kick 03 and Kick 04. The 8-second kick
  // and the pad are read too and get version 2, but stay none and are left out.
  EXPECT_EQ(*n, 4u);
  for (const auto& r : rows) {
    const auto a = after(conn, r.path);
    EXPECT_EQ(a.category, r.want_category) << r.name;
    EXPECT_EQ(a.classified_by, r.want_classified) << r.name;
  }
}

TEST(ClassifyArea, ASubFolderAreaClassifiesAgainstTheSourceFolder) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/Samples");
  for (const char* p : {"/lib/Samples/Snares/01.wav", "/lib/Samples/Other/02.wav"}) {
    test::FileRow f;
    f.folder_id = folder;
    f.path = p;
    f.duration = 0.5;
    test::insert_file(conn, f);
  }
  // Relative to the source the path is Snares/01.wav, which gives sd; cut at the area it would be
  // 01.wav, which gives none. The trailing slash on the area must not change which rows it covers.
  const auto n = classify_area(conn, folder, "/lib/Samples", "/lib/Samples/Snares/");
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(after(conn, "/lib/Samples/Snares/01.wav").category, "sd");
  EXPECT_EQ(after(conn, "/lib/Samples/Other/02.wav").classified_by, std::nullopt);
}

TEST(ClassifyArea, APathOutsideTheSourceFolderIsClassifiedByItsNameAlone) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/Samples");
  for (const char* p : {"/lib/Samples/Snares/01.wav", "/lib/Samples/Snares/Snare 1.wav"}) {
    test::FileRow f;
    f.folder_id = folder;
    f.path = p;
    f.duration = 0.5;
    test::insert_file(conn, f);
  }
  // The area still selects both rows, but neither path begins with the given source folder. The
  // Snares folder is then ignored: 01.wav gives none, Snare 1.wav gives sd by its own name.
  const auto n = classify_area(conn, folder, "/lib/Elsewhere", "/lib/Samples");
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(after(conn, "/lib/Samples/Snares/01.wav").category, "none");
  EXPECT_EQ(after(conn, "/lib/Samples/Snares/Snare 1.wav").category, "sd");
}

TEST(ClassifyArea, NoCandidatesGiveZero) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/Samples");
  const auto n = classify_area(conn, folder, "/lib/Samples", "/lib/Samples");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
  // Finding no candidates is a success with 0, whereas an empty area is an error.
  const auto empty = classify_area(conn, folder, "/lib/Samples", "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "The scan area path cannot be empty");
}

TEST(ClassifyArea, AFailingCategoryUpdateStoresNoVersionEither) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/Samples");
  for (const char* p : {"/lib/Samples/Kicks/Kick 01.wav", "/lib/Samples/Pads/Warm.wav"}) {
    test::FileRow f;
    f.folder_id = folder;
    f.path = p;
    f.duration = 0.5;
    test::insert_file(conn, f);
  }
  // ABORT undoes just the failing statement and leaves an open transaction open, so the pass has
  // to roll back itself. Warm.wav gets no drum category, so its NULL version shows that version
  // updates do not survive either.
  test::exec_sql(conn,
                 "CREATE TRIGGER refuse BEFORE UPDATE OF category ON files "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto n = classify_area(conn, folder, "/lib/Samples", "/lib/Samples");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), "refused");
  EXPECT_EQ(after(conn, "/lib/Samples/Kicks/Kick 01.wav").classified_by, std::nullopt);
  EXPECT_EQ(after(conn, "/lib/Samples/Pads/Warm.wav").classified_by, std::nullopt);
  EXPECT_TRUE(conn.autocommit());
}

// The most virtual-machine steps any statement of the pass that names the
// category took: a measure of how many rows it visited.
struct StepCounter {
  int most = 0;
  static int on_profile(unsigned, void* self, void* statement, void*) {
    auto* s = static_cast<sqlite3_stmt*>(statement);
    const char* sql = sqlite3_sql(s);
    // The filter goes by the literal SQL text, so rewording that condition in the pass leaves most
    // at 0, which the test's lower bound reports.
    if (sql && std::string(sql).find("category = 'none'") != std::string::npos) {
      auto* me = static_cast<StepCounter*>(self);
      me->most = std::max(me->most, sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0));
    }
    return 0;
  }
};

// A small area inside a large library of uncategorised files: the pass walks
// the area's path range, not every file still without a category.
TEST(ClassifyArea, VisitsTheAreaNotEveryUncategorisedFile) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/Samples");
  // Adds 5000 rows, 0 to 4999, outside the area. They name folder 1 directly, the id of the first
  // folder inserted into a fresh library.
  test::exec_sql(conn,
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
                 "INSERT INTO files (folder_id, path, name, duration, date_added) "
                 "SELECT 1, '/lib/Samples/Other/' || i || '.wav', i || '.wav', 0.5, 1 FROM n");
  for (const char* p : {"/lib/Samples/Kicks/Kick 01.wav", "/lib/Samples/Kicks/Kick 02.wav"}) {
    test::FileRow f;
    f.folder_id = folder;
    f.path = p;
    f.duration = 0.5;
    test::insert_file(conn, f);
  }
  StepCounter steps;
  sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_PROFILE, &StepCounter::on_profile, &steps);
  const auto n = classify_area(conn, folder, "/lib/Samples", "/lib/Samples/Kicks");
  // The trace holds a pointer to steps, which is destroyed before conn, so it is removed at once,
  // ahead of the assertions that may return early.
  sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(after(conn, "/lib/Samples/Kicks/Kick 02.wav").category, "bd");
  EXPECT_GT(steps.most, 0);
  // Walking the 5000 other rows would take at least one step each, far above this limit.
  EXPECT_LT(steps.most, 500) << "the candidate statements visited rows outside the area";
}

}  // namespace
}  // namespace tolvy::scan
