// The file record as the file queries read it: the select list its field
// table gives, the tag-id list of a row, and the row reader on real library
// rows.
#include "catalogue/file_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/library.h"

namespace tolvy::catalogue {
namespace {

// The columns in the record's order, the tag ids last: the text every file
// query has always selected.
TEST(FileRowSelectList, IsEveryColumnOfTheRecordInOrder) {
  // The comparison is character for character, so a moved column or one changed space fails it.
  // The tag ids come from a correlated subquery that gives one comma-joined text per file. For a
  // file without links it gives NULL, because group_concat over no rows is NULL.
  EXPECT_EQ(kFileSelectList,
            "id, folder_id, path, name, duration, bpm, bpm_source, file_size, channels, bit_depth, sample_rate, "
            "peak_abs, rms_total, category, is_favorite, comment, is_missing, date_added, file_created_at, "
            "(SELECT group_concat(tag_id) FROM file_tags ft WHERE ft.file_id = files.id)");
}

// --- Tag ids

TEST(FileRowTagIds, KeepsEveryPieceThatIsADecimalI64) {
  struct Case {
    const char* name;
    // nullopt is the NULL of a file without tags. Empty text is a separate case, and both must
    // give an empty list.
    std::optional<std::string_view> text;
    std::vector<std::int64_t> ids;
  };
  // A bad piece is dropped whole while its neighbours stay: " 3,4 ,5" splits into " 3", "4 " and
  // "5", and only 5 survives. A number one past either end of the 64-bit range is dropped too,
  // neither wrapped nor clamped.
  const Case cases[] = {
      {"null", std::nullopt, {}},
      {"empty text", "", {}},
      {"two ids", "3,17", {3, 17}},
      {"one id", "42", {42}},
      {"signs", "+5,-6", {5, -6}},
      {"duplicates and order kept", "9,1,9", {9, 1, 9}},
      {"empty pieces dropped", ",3,,4,", {3, 4}},
      {"spaces refused", " 3,4 ,5", {5}},
      {"bare signs and double signs", "+,-,+-1,--2,7", {7}},
      {"words and decimals", "x,1.5,1e3,0x10,8", {8}},
      {"range limits", "9223372036854775807,-9223372036854775808", {INT64_MAX, INT64_MIN}},
      {"past the range", "9223372036854775808,-9223372036854775809,2", {2}},
      {"leading zeros", "007", {7}},
      {"non-ASCII digits", "\xD9\xA3,4", {4}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tag_ids(c.text), c.ids) << c.name;
}

// --- map_file_row on a real library row

class MapFileRow : public ::testing::Test {
 protected:
  // Runs before each test body, since row() files everything under folder 1. A failed assertion
  // here keeps the body from running.
  void SetUp() override {
    ASSERT_TRUE(conn.execute_batch("INSERT INTO folders (id, path, added_at) VALUES (1, '/lib', 100);").ok());
  }

  // Inserts one file row (column values as SQL) and reads it back through
  // the shared select list.
  Result<FileDto> row(const std::string& columns, const std::string& values) {
    // Both arguments are pasted behind the fixed columns, so each starts with a comma, and they
    // must list their entries in the same order, as in ", duration" with ", 2".
    auto ins = conn.execute_batch("INSERT INTO files (folder_id, path, name, date_added" + columns +
                                  ") VALUES (1, '/lib/k.wav', 'k.wav', 1700000000" + values + ");");
    if (!ins.ok()) return err(ins.error());
    auto st = conn.prepare("SELECT " + std::string(kFileSelectList) + " FROM files WHERE path = '/lib/k.wav'");
    if (!st.ok()) return err(st.error());
    auto stepped = st->step();
    // map_file_row reads the row the statement stands on, so a step must have delivered one first.
    // A failed step and an empty result give the same error.
    if (!stepped.ok() || !stepped.value()) return err("no row");
    return map_file_row(st.value());
  }

  db::Connection conn = test::open_memory_library();
};

// Category and comment turn NULL into a plain string, while duration, bpm_source and
// file_created_at stay empty optionals.
TEST_F(MapFileRow, NullsBecomeDefaults) {
  auto f = row(", category, comment, is_favorite, is_missing", ", NULL, NULL, 0, 0");
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->category, "none");
  EXPECT_EQ(f->comment, "");
  EXPECT_FALSE(f->duration.has_value());
  EXPECT_FALSE(f->bpm_source.has_value());
  EXPECT_FALSE(f->file_created_at.has_value());
  EXPECT_TRUE(f->tags.empty());
  EXPECT_EQ(f->date_added, 1700000000);
}

TEST_F(MapFileRow, ReadsEveryColumnInOrder) {
  auto f = row(
      ", duration, bpm, bpm_source, file_size, channels, bit_depth, sample_rate, peak_abs, rms_total, category, "
      "is_favorite, comment, is_missing, file_created_at",
      ", 2, 120.5, 'manual', 1000, 2, 24, 48000, 0.5, 0.25, 'sd', 2, 'c', 1, 1600000000");
  ASSERT_TRUE(f.ok()) << f.error();
  // The links need the id the insert assigned, so the row is read once to learn it and selected
  // again once the links exist.
  const auto id = f->id;
  ASSERT_TRUE(conn.execute_batch("INSERT INTO tags (id, name, created_at) VALUES (3, 'a', 0), (17, 'b', 0);"
                                 "INSERT INTO file_tags (file_id, tag_id) VALUES (" +
                                 std::to_string(id) + ", 3), (" + std::to_string(id) + ", 17);")
                  .ok());
  auto st = conn.prepare("SELECT " + std::string(kFileSelectList) + " FROM files");
  ASSERT_TRUE(st->step().value());
  auto g = map_file_row(st.value());
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->folder_id, 1);
  EXPECT_EQ(g->path, "/lib/k.wav");
  EXPECT_EQ(g->name, "k.wav");
  EXPECT_EQ(g->duration, 2.0);  // an integer stored in a REAL column converts
  EXPECT_EQ(g->bpm, 120.5);
  EXPECT_EQ(g->bpm_source, "manual");
  EXPECT_EQ(g->file_size, 1000);
  EXPECT_EQ(g->channels, 2);
  EXPECT_EQ(g->bit_depth, 24);
  EXPECT_EQ(g->sample_rate, 48000);
  EXPECT_EQ(g->peak_abs, 0.5);
  EXPECT_EQ(g->rms_total, 0.25);
  EXPECT_EQ(g->category, "sd");
  EXPECT_TRUE(g->is_favorite);  // 2 is not 0
  EXPECT_EQ(g->comment, "c");
  EXPECT_TRUE(g->is_missing);
  EXPECT_EQ(g->file_created_at, 1600000000);
  // group_concat is given no order here, so the ids are sorted before comparing.
  auto tags = g->tags;
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::int64_t>{3, 17}));
}

TEST_F(MapFileRow, StoredValuesOfTheWrongTypeFailTheRow) {
  struct Case {
    const char* name;
    const char* column;
    const char* value;
  };
  // SQLite accepts these inserts because column affinity converts a value only when nothing is
  // lost: 1.5 stays a real in an integer column and 'long' stays text. The mismatch therefore
  // shows up only when the row is read.
  const Case cases[] = {
      {"real in an integer column", "file_size", "1.5"},
      {"fractional flag", "is_favorite", "0.5"},
      {"text where a number is expected", "duration", "'long'"},
      {"blob in a text column", "bpm_source", "x'00'"},
      {"text in an integer column", "file_created_at", "'yesterday'"},
  };
  for (const auto& c : cases) {
    // row() uses one fixed path, so the previous case's file must go before the next is inserted
    // and selected.
    ASSERT_TRUE(conn.execute_batch("DELETE FROM files;").ok());
    auto f = row(std::string(", ") + c.column, std::string(", ") + c.value);
    ASSERT_FALSE(f.ok()) << c.name;
    EXPECT_NE(f.error().find("Invalid column type"), std::string::npos) << c.name << ": " << f.error();
    EXPECT_NE(f.error().find(c.column), std::string::npos) << c.name << ": " << f.error();
  }
}

}  // namespace
}  // namespace tolvy::catalogue
