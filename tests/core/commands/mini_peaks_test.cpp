/*
 * These tests store waveform blobs in file rows and check how get_mini_peaks turns them into lists
 * of floats keyed by file id, both as values and as JSON text. A helper encodes floats into bytes,
 * the fixture stores them under a fresh path, and the command reads them back for a list of ids.
 * The cases cover odd blob lengths, number formatting, byte order, repeated or unknown ids, and
 * the limit on ids in one statement.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "commands/mini_peaks.h"
#include "records/json.h"
#include "support/catalogue_edit.h"
#include "util/json.h"

namespace tolvy::commands {
namespace {

using test::FileRow;

// The little-endian bytes of `points`, then `tail` extra bytes.
std::vector<std::uint8_t> blob_of(const std::vector<float>& points, std::size_t tail = 0) {
  std::vector<std::uint8_t> bytes;
  for (float p : points) {
    const auto bits = std::bit_cast<std::uint32_t>(p);
    // Shifting fixes the byte order whatever the host uses, lowest byte first: 1.0f has the bits
    // 0x3f800000 and becomes 00 00 80 3f.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  for (std::size_t i = 0; i < tail; ++i) bytes.push_back(0x7f);
  return bytes;
}

class MiniPeaksTest : public ::testing::Test {
 protected:
  test::EditLibrary lib;
  std::int64_t folder = lib.folder("/samples");
  int next = 0;

  std::int64_t add(std::optional<std::vector<std::uint8_t>> blob, std::int64_t missing = 0) {
    FileRow r;
    r.folder_id = folder;
    // The counter gives each row its own path, so several can be added in one test.
    r.path = "/samples/f" + std::to_string(next++) + ".wav";
    r.peaks_mini = std::move(blob);
    r.is_missing = missing;
    return lib.file(r);
  }
  std::string answer(const std::vector<std::int64_t>& ids) {
    auto r = get_mini_peaks(ids, *lib.db);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? util::to_json(r.value()) : "";
  }
};

// The lock is poisoned first, so an answer is possible only if the command returns before taking
// it.
TEST_F(MiniPeaksTest, AnEmptyListAnswersAnEmptyObjectWithoutTheLock) {
  lib.db->poison();
  EXPECT_EQ(answer({}), "{}");
}

// The value count is the length divided by four, rounded down: 803 bytes give 200 values and the
// last three bytes are ignored. NULL, empty and too short blobs still answer their id, with an
// empty list.
TEST_F(MiniPeaksTest, BlobLengthsGiveWholeFourByteValuesOnly) {
  std::vector<float> points(200);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i) / 200.0f;
  struct Row {
    const char* name;
    std::optional<std::vector<std::uint8_t>> blob;
    std::size_t values;
  };
  const Row rows[] = {
      {"NULL", std::nullopt, 0},
      {"three bytes", std::vector<std::uint8_t>{1, 2, 3}, 0},
      {"800 bytes", blob_of(points), 200},
      {"803 bytes", blob_of(points, 3), 200},
      {"empty blob", std::vector<std::uint8_t>{}, 0},
  };
  for (const auto& row : rows) {
    const auto id = add(row.blob);
    auto r = get_mini_peaks({id}, *lib.db);
    ASSERT_TRUE(r.ok()) << row.name << ": " << r.error();
    // Checked before at(), which would throw on an absent key instead of naming the row that
    // failed.
    ASSERT_EQ(r->peaks.count(id), 1u) << row.name << ": the id must be answered even without values";
    const auto& got = r->peaks.at(id);
    ASSERT_EQ(got.size(), row.values) << row.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], points[i]) << row.name << " at " << i;
  }
}

// Widened to double first, 0.1f would print as 0.10000000149011612, so the text must be made from
// the float itself. JSON has no NaN or infinity, hence null, and whole numbers keep their ".0".
TEST_F(MiniPeaksTest, ValuesAreWrittenAsTheirShortestFloat32TextAndNonFiniteAsNull) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto id = add(blob_of({0.1f, 1.0f, 0.0f, 1.0f / 3.0f, nan, -inf, 16777216.0f, 1e-7f}));
  EXPECT_EQ(answer({id}),
            "{\"" + std::to_string(id) + "\":[0.1,1.0,0.0,0.33333334,null,null,16777216.0,1e-7]}");
}

TEST_F(MiniPeaksTest, BytesAreReadLittleEndian) {
  // The bytes are written out by hand so that the order is pinned without help from blob_of, where
  // a matching mistake on both sides could hide.
  const auto id = add(std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0});
  EXPECT_EQ(answer({id}), "{\"" + std::to_string(id) + "\":[1.0,-2.0]}");
}

TEST_F(MiniPeaksTest, OnlyIdsWithARowAreKeyedOnceAndMissingFilesKeepTheirWaveform) {
  const auto present = add(blob_of({0.5f}));
  const auto missing = add(blob_of({0.25f}), 1);
  // The repeated id yields one key, the unknown id yields none, and a missing file still answers
  // its values.
  EXPECT_EQ(answer({present, 9999, missing, present}),
            "{\"" + std::to_string(present) + "\":[0.5],\"" + std::to_string(missing) + "\":[0.25]}");
}

TEST_F(MiniPeaksTest, AValueThatIsNoBlobReadsAsNoValues) {
  const auto id = add(blob_of({0.5f}));
  // SQLite lets a column hold text whatever its declared type, so the reader has to cope with a
  // value that is not a blob.
  lib.sql("UPDATE files SET peaks_mini = 'text, not bytes' WHERE id = " + std::to_string(id));
  EXPECT_EQ(answer({id}), "{\"" + std::to_string(id) + "\":[]}");
}

TEST_F(MiniPeaksTest, OneStatementTakesUpTo32766Ids) {
  const auto id = add(blob_of({0.75f}));
  // 32766 is SQLite's default limit on bound parameters. The zeros match no row but each still
  // takes a parameter, so the one real id sits in the last permitted place.
  std::vector<std::int64_t> ids(32766, 0);
  ids.back() = id;
  EXPECT_EQ(answer(ids), "{\"" + std::to_string(id) + "\":[0.75]}");

  // This id is a repeat, yet it pushes the list over the limit: duplicates are not removed before
  // binding, and the list is not sliced.
  ids.push_back(id);
  auto r = get_mini_peaks(ids, *lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("too many SQL variables")) << r.error();
}

TEST_F(MiniPeaksTest, APoisonedLockRefusesANonEmptyList) {
  lib.db->poison();
  auto r = get_mini_peaks({1}, *lib.db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tolvy::commands
