// Missing-file reconciliation on an in-memory library: which rows are marked
// and restored, what is left alone, and how restored is counted.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scan/reconcile.h"
#include "support/catalogue_fixture.h"
#include "support/library.h"

namespace tolvy::scan {
namespace {

// Feeds reconcile_missing hand-made sets of paths and checks the missing flags and the two counts
// it returns. The sets stand for one scan: the files it saw, and the files whose rows were missing
// before it began. Rows of the source inside the area and outside the excluded folders are marked
// when unseen and restored when seen. The flags helper reads the whole table into a map by path,
// so rows that should stay as they are can be checked too.
std::map<std::string, std::int64_t> flags(db::Connection& conn) {
  std::map<std::string, std::int64_t> out;
  auto st = conn.prepare("SELECT path, is_missing FROM files");
  while (st->step().value()) out[st->get_text(0).value()] = st->get_i64(1).value();
  return out;
}

TEST(ReconcileMissing, Table) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/S");
  const auto other = test::insert_folder(conn, "/lib/T");
  struct Row {
    const char* name;
    std::string path;
    std::int64_t folder;
    std::int64_t missing_before;
    bool seen;
    std::int64_t missing_after;
  };
  // foreign.wav, out.wav and sib.wav are unseen as well, yet stay 0: the first because of its
  // source, the others because of their paths. sib.wav shows that the area /lib/S/a ends at a
  // folder boundary, since /lib/S/a2 begins with the same text.
  const Row rows[] = {
      {"present and gone is marked", "/lib/S/a/gone.wav", folder, 0, false, 1},
      {"missing and back is restored", "/lib/S/a/back.wav", folder, 1, true, 0},
      {"missing and still gone stays", "/lib/S/a/still.wav", folder, 1, false, 1},
      {"present and there stays", "/lib/S/a/there.wav", folder, 0, true, 0},
      {"excluded present stays", "/lib/S/a/Old/x.wav", folder, 0, false, 0},
      {"excluded missing stays", "/lib/S/a/Old/y.wav", folder, 1, false, 1},
      {"another source in the range", "/lib/S/a/foreign.wav", other, 0, false, 0},
      {"the same source outside the area", "/lib/S/b/out.wav", folder, 0, false, 0},
      {"a sibling that begins like the area", "/lib/S/a2/sib.wav", folder, 0, false, 0},
  };
  PathSet seen;
  PathSet missing_before;
  for (const auto& r : rows) {
    test::FileRow f;
    f.folder_id = r.folder;
    f.path = r.path;
    f.is_missing = r.missing_before;
    test::insert_file(conn, f);
    if (r.seen) seen.insert(r.path);
    if (r.missing_before) missing_before.insert(r.path);
  }
  // Missing before the scan, rewritten by the batch writer meanwhile.
  test::FileRow changed;
  changed.folder_id = folder;
  changed.path = "/lib/S/a/changed.wav";
  test::insert_file(conn, changed);
  seen.insert(changed.path);
  // The path is in both sets though its flag is already 0. It needs no update but still counts as
  // restored, because that count comes from the overlap of the sets, not from the rows changed.
  missing_before.insert(changed.path);

  const auto counts = reconcile_missing(conn, folder, "/lib/S/a", seen, missing_before, {"/lib/S/a/Old"});
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(counts->marked, 1u);
  EXPECT_EQ(counts->restored, 2u) << "back.wav and the changed file";
  const auto after = flags(conn);
  for (const auto& r : rows) EXPECT_EQ(after.at(r.path), r.missing_after) << r.name;
  EXPECT_EQ(after.at(changed.path), 0);
}

TEST(ReconcileMissing, ManyRowsInChunks) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/S");
  test::exec_sql(conn,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
                 "INSERT INTO files (folder_id, path, name, date_added) SELECT " +
                     std::to_string(folder) + ", '/lib/S/' || i || '.wav', i || '.wav', 0 FROM n");
  // With no path seen, each of the 1234 rows is marked, and the count has to add up over the
  // chunks.
  const auto counts = reconcile_missing(conn, folder, "/lib/S", {}, {}, {});
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(counts->marked, 1234u);
  // Counted in the table itself, so a row skipped at a chunk boundary shows even if the returned
  // total is right.
  auto st = conn.prepare("SELECT COUNT(*) FROM files WHERE is_missing = 1");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->get_i64(0).value(), 1234);
}

TEST(ReconcileMissing, NothingToChangeStillCountsRestored) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/S");
  test::FileRow f;
  f.folder_id = folder;
  f.path = "/lib/S/x.wav";
  test::insert_file(conn, f);
  const auto counts = reconcile_missing(conn, folder, "/lib/S", {"/lib/S/x.wav"}, {"/lib/S/x.wav"}, {});
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->marked, 0u);
  EXPECT_EQ(counts->restored, 1u);
}

TEST(ReconcileMissing, AFailedUpdateChangesNoFlag) {
  auto conn = test::open_memory_library();
  const auto folder = test::insert_folder(conn, "/lib/S");
  for (const char* p : {"/lib/S/a.wav", "/lib/S/b.wav"}) {
    test::FileRow f;
    f.folder_id = folder;
    f.path = p;
    // a.wav will need a mark and b.wav a restore, so one call has to attempt both updates.
    f.is_missing = std::string(p) == "/lib/S/b.wav" ? 1 : 0;
    test::insert_file(conn, f);
  }
  // The restore runs after the mark; refusing it must undo the mark too.
  test::exec_sql(conn,
                 "CREATE TRIGGER refuse BEFORE UPDATE OF is_missing ON files WHEN NEW.is_missing = 0 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto counts = reconcile_missing(conn, folder, "/lib/S", {"/lib/S/b.wav"}, {"/lib/S/b.wav"}, {});
  ASSERT_FALSE(counts.ok());
  EXPECT_EQ(counts.error(), "refused");
  const auto after = flags(conn);
  // ABORT alone cancels just the refused statement, so this 0 depends on the whole transaction
  // being rolled back.
  EXPECT_EQ(after.at("/lib/S/a.wav"), 0);
  EXPECT_EQ(after.at("/lib/S/b.wav"), 1);
  EXPECT_TRUE(conn.autocommit());
}

TEST(ReconcileMissing, RefusesAnEmptyArea) {
  auto conn = test::open_memory_library();
  // Source 1 does not exist in this library; the empty area is refused regardless.
  const auto r = reconcile_missing(conn, 1, "", {}, {}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The scan area path cannot be empty");
}

TEST(CountPathsInSet, CountsTheCommonMembers) {
  // b and c are the common members; a and d each stand in one set and add nothing.
  EXPECT_EQ(count_paths_in_set({"a", "b", "c"}, {"b", "c", "d"}), 2u);
  EXPECT_EQ(count_paths_in_set({}, {"a"}), 0u);
}

}  // namespace
}  // namespace tolvy::scan
