/*
 * These tests run the file edit commands against a library database and read the stored columns
 * back with plain SQL, so they check what was written as well as the returned status. Each fixture
 * owns a fresh library with one folder, and rows are added present or marked missing. The
 * favourite, tempo, comment and category edits change present rows, while missing rows must keep
 * their old values. Batch edits run in slices within one transaction, and the existence check
 * writes what the disk says into is_missing. Several cases poison the lock to pin whether a
 * command takes it before or after its other checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "commands/file_edits.h"
#include "support/catalogue_edit.h"
#include "support/temp.h"

namespace tolvy::commands {
namespace {

namespace fs = std::filesystem;
using test::FileRow;

constexpr const char* kRoot = "/samples";

class FileEdits : public ::testing::Test {
 protected:
  test::EditLibrary lib;
  // Initialised from lib, so it must stay declared after it: members are built in declaration
  // order.
  std::int64_t folder = lib.folder(kRoot);

  std::int64_t add(const std::string& name, std::int64_t missing = 0) {
    FileRow r;
    r.folder_id = folder;
    r.path = std::string(kRoot) + "/" + name;
    r.is_missing = missing;
    return lib.file(r);
  }
  // The result is dereferenced without a check, so id must name a stored row.
  std::int64_t favorite_of(std::int64_t id) {
    return *lib.integer("SELECT is_favorite FROM files WHERE id = " + std::to_string(id));
  }
};

TEST_F(FileEdits, SetFavoritesWithAnEmptyListRunsNothing) {
  const auto id = add("a.wav");
  // The log starts after the row is added; otherwise the setup's own INSERT would show up and the
  // emptiness check below would fail.
  test::StatementLog log(lib);
  ASSERT_TRUE(set_favorites({}, true, *lib.db).ok());
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(favorite_of(id), 0);
}

TEST_F(FileEdits, SetFavoritesSlicesAThousandAndOneIdsInsideOneTransaction) {
  std::vector<std::int64_t> ids;
  // One explicit transaction around the setup, because SQLite would otherwise commit each of the
  // 1001 inserts on its own.
  lib.sql("BEGIN");
  for (int i = 0; i < 1001; ++i) ids.push_back(add("f" + std::to_string(i) + ".wav"));
  lib.sql("COMMIT");

  test::StatementLog log(lib);
  ASSERT_TRUE(set_favorites(ids, true, *lib.db).ok());

  std::vector<std::string> kinds;
  std::vector<int> parameters;
  for (const auto& e : log.entries) {
    // Keeps the first word of the statement. For "BEGIN" there is no space, so find gives npos and
    // substr returns the whole text.
    kinds.push_back(e.sql.substr(0, e.sql.find(' ')));
    if (e.sql.starts_with("UPDATE")) parameters.push_back(e.parameters);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"BEGIN", "UPDATE", "UPDATE", "UPDATE", "COMMIT"}));
  // Each UPDATE binds its ids plus one more parameter: 1001 ids split into 500, 500 and 1 give
  // 501, 501 and 2.
  EXPECT_EQ(parameters, (std::vector<int>{501, 501, 2}));
  EXPECT_EQ(*lib.integer("SELECT COUNT(*) FROM files WHERE is_favorite = 1"), 1001);
}

TEST_F(FileEdits, SetFavoritesLeavesMissingFilesAndPassesUnknownIds) {
  const auto present = add("a.wav");
  const auto missing = add("b.wav", 1);
  // The batch succeeds as a whole: an id that is missing or has no row just matches nothing in the
  // UPDATE and does not stop the others.
  ASSERT_TRUE(set_favorites({present, missing, 999}, true, *lib.db).ok());
  EXPECT_EQ(favorite_of(present), 1);
  EXPECT_EQ(favorite_of(missing), 0);
  ASSERT_TRUE(set_favorites({present}, false, *lib.db).ok());
  EXPECT_EQ(favorite_of(present), 0);
}

TEST_F(FileEdits, ToggleFavoriteFlipsAPresentFileAndBack) {
  const auto id = add("a.wav");
  auto first = toggle_favorite(id, *lib.db);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value());
  EXPECT_EQ(favorite_of(id), 1);
  auto second = toggle_favorite(id, *lib.db);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.value());
  EXPECT_EQ(favorite_of(id), 0);
}

// The flag is read as a truth value, so 2 counts as set and toggles to 0. Arithmetic such as 1 -
// flag would store -1 here.
TEST_F(FileEdits, ToggleFavoriteTreatsAnyNonZeroFlagAsSet) {
  const auto id = add("a.wav");
  lib.sql("UPDATE files SET is_favorite = 2 WHERE id = " + std::to_string(id));
  auto r = toggle_favorite(id, *lib.db);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  EXPECT_EQ(favorite_of(id), 0);
}

// Two rows with opposite flags are needed: with only the plain one, a command that answered false
// for every missing file would pass as well.
TEST_F(FileEdits, ToggleFavoriteOnAMissingFileAnswersTheStoredFlagUnchanged) {
  const auto plain = add("a.wav", 1);
  const auto marked = add("b.wav", 1);
  lib.sql("UPDATE files SET is_favorite = 1 WHERE id = " + std::to_string(marked));
  auto r1 = toggle_favorite(plain, *lib.db);
  auto r2 = toggle_favorite(marked, *lib.db);
  ASSERT_TRUE(r1.ok() && r2.ok());
  EXPECT_FALSE(r1.value());
  EXPECT_TRUE(r2.value());
  EXPECT_EQ(favorite_of(plain), 0);
  EXPECT_EQ(favorite_of(marked), 1);
}

// Unlike the batch edit, a toggle has to answer the resulting flag, so an id without a row is an
// error and not a silent success.
TEST_F(FileEdits, ToggleFavoriteOnAnUnknownIdFails) {
  auto r = toggle_favorite(4242, *lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Query returned no rows");
}

// The range is tested on the rounded tempo, not on the one sent. 19.95 becomes 20.0 and passes
// while 19.94 becomes 19.9 and is refused; 400.04 becomes 400.0 and passes while 400.05 becomes
// 400.1 and is refused. 120.25 is exact in binary, so it is a true half: rounding half to even
// would store 120.2 instead of 120.3. NaN and the infinities get their own message instead of the
// range one.
TEST_F(FileEdits, SetManualBpmRoundsToTenthsWithinTheLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string between = "Tempo must be between 20 and 400";
  // An empty error marks an accepted row, and such a row must fill in stored, which the loop
  // dereferences.
  struct Row {
    const char* name;
    std::optional<double> bpm;
    std::optional<double> stored;  // when accepted
    std::string error;             // when refused
  };
  const Row rows[] = {
      {"a half goes away from zero", 120.25, 120.3, ""},
      {"just below the floor rounds up to it", 19.95, 20.0, ""},
      {"below the floor", 19.94, std::nullopt, between},
      {"the floor itself", 20.0, 20.0, ""},
      {"just above the ceiling rounds down to it", 400.04, 400.0, ""},
      {"above the ceiling after rounding", 400.05, std::nullopt, between},
      {"an integer", 128.0, 128.0, ""},
      {"negative", -120.0, std::nullopt, between},
      {"not a number", nan, std::nullopt, "Tempo must be a number"},
      {"infinity", inf, std::nullopt, "Tempo must be a number"},
      {"minus infinity", -inf, std::nullopt, "Tempo must be a number"},
  };
  for (const auto& row : rows) {
    const auto id = add(std::string(row.name) + ".wav");
    // Starting from 99.0 and 'path', values that match no accepted outcome, lets the loop tell a
    // write from an untouched row in both branches.
    lib.sql("UPDATE files SET bpm = 99.0, bpm_source = 'path' WHERE id = " + std::to_string(id));
    Status s = set_manual_bpm(id, row.bpm, *lib.db);
    const std::string where = " WHERE id = " + std::to_string(id);
    if (row.error.empty()) {
      ASSERT_TRUE(s.ok()) << row.name << ": " << s.error();
      // Compared as exact doubles: the rounded result must be the very double that the literal,
      // such as 120.3, stands for.
      EXPECT_EQ(*lib.real("SELECT bpm FROM files" + where), *row.stored) << row.name;
      EXPECT_EQ(*lib.text("SELECT bpm_source FROM files" + where), "manual") << row.name;
    } else {
      ASSERT_FALSE(s.ok()) << row.name;
      EXPECT_EQ(s.error(), row.error) << row.name;
      EXPECT_EQ(*lib.real("SELECT bpm FROM files" + where), 99.0) << row.name;
      EXPECT_EQ(*lib.text("SELECT bpm_source FROM files" + where), "path") << row.name;
    }
  }
}

TEST_F(FileEdits, SetManualBpmNullClearsTempoAndSource) {
  const auto id = add("a.wav");
  lib.sql("UPDATE files SET bpm = 120.0, bpm_source = 'path' WHERE id = " + std::to_string(id));
  ASSERT_TRUE(set_manual_bpm(id, std::nullopt, *lib.db).ok());
  // Both null tests are folded into one integer, which is 1 only when tempo and source were
  // cleared together.
  EXPECT_EQ(*lib.integer("SELECT bpm IS NULL AND bpm_source IS NULL FROM files WHERE id = " + std::to_string(id)), 1);
}

// A missing file and an unknown id both answer success without a write. The count covers the whole
// table, so a stray change to another row would show too.
TEST_F(FileEdits, SetManualBpmLeavesMissingAndUnknownFiles) {
  const auto id = add("a.wav", 1);
  EXPECT_TRUE(set_manual_bpm(id, 120.0, *lib.db).ok());
  EXPECT_TRUE(set_manual_bpm(31337, 120.0, *lib.db).ok());
  EXPECT_EQ(*lib.integer("SELECT COUNT(*) FROM files WHERE bpm IS NOT NULL OR bpm_source IS NOT NULL"), 0);
}

// 1000 is far above the limit of 400, yet the lock's error is the answer, which shows that the
// lock is taken before the tempo is validated.
TEST_F(FileEdits, APoisonedLockWinsOverATempoOutOfRange) {
  const auto id = add("a.wav");
  lib.db->poison();
  Status s = set_manual_bpm(id, 1000.0, *lib.db);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "poisoned lock: another task failed inside");
}

TEST_F(FileEdits, UpdateCommentStoresTheTextAsSentOnPresentFilesOnly) {
  const auto id = add("a.wav");
  const auto gone = add("b.wav", 1);
  // The leading blanks and the trailing tab must survive, since the comment is stored without
  // trimming.
  ASSERT_TRUE(update_comment(id, "  warm pad\t", *lib.db).ok());
  ASSERT_TRUE(update_comment(gone, "x", *lib.db).ok());
  EXPECT_EQ(*lib.text("SELECT comment FROM files WHERE id = " + std::to_string(id)), "  warm pad\t");
  EXPECT_EQ(*lib.text("SELECT comment FROM files WHERE id = " + std::to_string(gone)), "");
  ASSERT_TRUE(update_comment(id, "", *lib.db).ok());
  EXPECT_EQ(*lib.text("SELECT comment FROM files WHERE id = " + std::to_string(id)), "");
}

TEST_F(FileEdits, UpdateCategoryClearsTheClassifierMarkAndLetsTheSchemaJudgeTheCode) {
  const auto id = add("a.wav");
  const auto gone = add("b.wav", 1);
  // There is no WHERE clause, so the missing row is seeded as well and can be compared at the end.
  lib.sql("UPDATE files SET category = 'bd', classified_by = 3");
  const std::string where = " FROM files WHERE id = " + std::to_string(id);

  ASSERT_TRUE(update_category(id, "none", *lib.db).ok());
  EXPECT_EQ(*lib.text("SELECT category" + where), "none");
  // A NULL column reads as an empty optional: choosing a category by hand removes the classifier's
  // mark.
  EXPECT_FALSE(lib.integer("SELECT classified_by" + where).has_value());

  // The command passes the code on, and the CHECK constraint on the table refuses it. Only the
  // start of the message is compared, as SQLite appends the failed constraint to it.
  Status bad = update_category(id, "drum", *lib.db);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("CHECK constraint failed")) << bad.error();
  EXPECT_EQ(*lib.text("SELECT category" + where), "none");

  // "sd" is a code the schema accepts, but the row is missing, so the call succeeds and leaves
  // both category and mark alone.
  ASSERT_TRUE(update_category(gone, "sd", *lib.db).ok());
  EXPECT_EQ(*lib.text("SELECT category FROM files WHERE id = " + std::to_string(gone)), "bd");
  EXPECT_EQ(*lib.integer("SELECT classified_by FROM files WHERE id = " + std::to_string(gone)), 3);
}

// Holds more rows than two slices can take, with one missing file among them, so a batch has to
// cross slice borders and skip a row on the way.
class ManyFiles : public FileEdits {
 protected:
  std::vector<std::int64_t> ids;
  void SetUp() override {
    lib.sql("BEGIN");
    // The file at index 7 is the missing one, which leaves 1000 present files for a batch to
    // change.
    for (int i = 0; i < 1001; ++i) ids.push_back(add("f" + std::to_string(i) + ".wav", i == 7 ? 1 : 0));
    lib.sql("COMMIT");
    lib.sql("UPDATE files SET category = 'bd', classified_by = 1");
  }
  // The category is pasted between quotes into the SQL, so it must not contain a quote itself.
  std::int64_t count_with(const std::string& category) {
    return *lib.integer("SELECT COUNT(*) FROM files WHERE category = '" + category + "'");
  }
};

TEST_F(ManyFiles, UpdateCategoriesChangesEveryPresentFileAcrossSlices) {
  ASSERT_TRUE(update_categories(ids, "pad", *lib.db).ok());
  EXPECT_EQ(count_with("pad"), 1000);
  EXPECT_EQ(*lib.text("SELECT category FROM files WHERE id = " + std::to_string(ids[7])), "bd");
  EXPECT_EQ(*lib.integer("SELECT COUNT(*) FROM files WHERE classified_by IS NULL"), 1000);
}

TEST_F(ManyFiles, UpdateCategoriesWithAnInvalidCodeChangesNothing) {
  Status s = update_categories(ids, "drum", *lib.db);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("CHECK constraint failed")) << s.error();
  // All 1001 rows still carry the seeded code, the missing one included.
  EXPECT_EQ(count_with("bd"), 1001);
}

TEST_F(ManyFiles, AFailureInTheLastSliceRollsBackTheSlicesBeforeIt) {
  // A trigger refuses the last file only, so the first two slices have
  // already run when the third fails.
  lib.sql("CREATE TRIGGER refuse_last BEFORE UPDATE OF category ON files WHEN OLD.id = " +
          std::to_string(ids.back()) + " BEGIN SELECT RAISE(ABORT, 'last slice refused'); END");
  Status s = update_categories(ids, "pad", *lib.db);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "last slice refused");
  EXPECT_EQ(count_with("pad"), 0);
  // The mark is counted as well as the category, because one UPDATE changes both and the rollback
  // must bring both back.
  EXPECT_EQ(*lib.integer("SELECT COUNT(*) FROM files WHERE classified_by = 1"), 1001);
  // An ordinary SQL failure must not poison the lock; later commands still need to get in.
  EXPECT_TRUE(lib.db->lock().ok());
}

// With no ids there is no row for the CHECK constraint to judge, so even a nonsense code passes.
TEST_F(FileEdits, UpdateCategoriesWithAnEmptyListIgnoresTheCode) {
  EXPECT_TRUE(update_categories({}, "not a category", *lib.db).ok());
}

// Adds a real temporary directory, so the disk answer is genuine. The rows still hang under the
// /samples folder, which does not matter here because a row is found by its full path.
class CheckFileExists : public FileEdits {
 protected:
  test::TempDir dir;
  std::int64_t row_for(const fs::path& p, std::int64_t missing) {
    FileRow r;
    r.folder_id = folder;
    r.path = p.string();
    r.is_missing = missing;
    return lib.file(r);
  }
  std::int64_t missing_flag(std::int64_t id) {
    return *lib.integer("SELECT is_missing FROM files WHERE id = " + std::to_string(id));
  }
};

TEST_F(CheckFileExists, FollowsAFileThatComesAndGoes) {
  // The row starts as missing while the file is about to exist, so the first check has to clear
  // the flag and not merely leave it.
  const fs::path p = dir / "Kick.wav";
  const auto id = row_for(p, 1);

  test::write_file(p, "RIFF");
  auto back = check_file_exists(p.string(), *lib.db);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back.value());
  EXPECT_EQ(missing_flag(id), 0);

  fs::remove(p);
  auto gone = check_file_exists(p.string(), *lib.db);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone.value());
  EXPECT_EQ(missing_flag(id), 1);

  // Checking again when the flag is already set must give the same answer and keep the flag.
  auto again = check_file_exists(p.string(), *lib.db);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value());
  EXPECT_EQ(missing_flag(id), 1);
}

// The directory does exist, but only a file counts, so the answer is false and the row becomes
// missing.
TEST_F(CheckFileExists, AFolderIsNoFile) {
  const auto id = row_for(dir.path(), 0);
  auto r = check_file_exists(dir.str(), *lib.db);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  EXPECT_EQ(missing_flag(id), 1);
}

TEST_F(CheckFileExists, APathWithoutARowIsAnsweredFromTheDiskAlone) {
  const fs::path p = dir / "loose.wav";
  test::write_file(p, "x");
  // This row is marked missing so that a write of 0 reaching the wrong row would be visible.
  const auto other = row_for(dir / "other.wav", 1);
  auto r = check_file_exists(p.string(), *lib.db);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value());
  EXPECT_EQ(missing_flag(other), 1);
  // The path is compared as sent: another spelling of it is another path.
  const auto id = row_for(p, 1);
  // Joining paths keeps the "." component, so the disk finds the same file but the text matches no
  // row, and the flag stays 1.
  ASSERT_TRUE(check_file_exists((dir / "." / "loose.wav").string(), *lib.db).ok());
  EXPECT_EQ(missing_flag(id), 1);
}

TEST_F(CheckFileExists, AFailingDiskTestIsTheAnswerAndWinsOverAPoisonedLock) {
  // The name is 304 bytes long, over the 255 that Linux file systems commonly allow. The system
  // then reports an error instead of "not there", and a file whose state is unknown must not be
  // marked missing.
  const std::string long_name = dir.str() + "/" + std::string(300, 'k') + ".wav";
  const auto id = row_for(long_name, 0);
  auto r = check_file_exists(long_name, *lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not check the file '" + long_name + "': File name too long (os error 36)");
  EXPECT_EQ(missing_flag(id), 0);

  lib.db->poison();
  auto poisoned = check_file_exists(long_name, *lib.db);
  ASSERT_FALSE(poisoned.ok());
  EXPECT_TRUE(poisoned.error().starts_with("Could not check the file")) << poisoned.error();
  // Here the disk test itself succeeds with "not there", so the command goes on to the lock and
  // meets the poison.
  auto plain = check_file_exists((dir / "x.wav").string(), *lib.db);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "poisoned lock: another task failed inside");
}

// The blanks in the path must arrive unescaped, and the platform must be asked exactly once.
TEST_F(FileEdits, ShowFilePropertiesHandsThePathToThePlatformAsSent) {
  const std::string path = "/nowhere/in the library/a b.wav";
  ASSERT_TRUE(show_file_properties(path, lib.app).ok());
  EXPECT_EQ(lib.platform.properties_shown, std::vector<std::string>{path});

  lib.platform.properties_error = "no file manager answered on D-Bus: x";
  lib.db->poison();  // the library is never consulted
  Status s = show_file_properties(path, lib.app);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), *lib.platform.properties_error);
}

}  // namespace
}  // namespace tolvy::commands
