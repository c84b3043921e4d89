/*
 * Fetches the stored points of many files with one IN query and turns each BLOB into floats, keyed
 * by file id. Ids without a row get no entry, while a row without usable points gets an empty one.
 */
#include "catalogue/mini_peaks.h"

#include <bit>
#include <string>

namespace tolvy::catalogue {
namespace {

constexpr std::size_t kBytesPerPoint = 4;

// Every whole 4-byte group as a little-endian float32; a short tail is dropped.
std::vector<float> decode_points(const std::uint8_t* bytes, std::size_t size) {
  std::vector<float> points;
  points.reserve(size / kBytesPerPoint);
  // The test covers the whole group: 10 bytes give points at 0 and 4, and 8 is left out because 12
  // exceeds 10.
  for (std::size_t at = 0; at + kBytesPerPoint <= size; at += kBytesPerPoint) {
    // Shifting bytes together gives the same value on any host byte order: 00 00 80 3F becomes
    // 0x3F800000, which is 1.0.
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    points.push_back(std::bit_cast<float>(bits));
  }
  return points;
}

}  // namespace

Result<MiniPeaks> read_mini_peaks(db::Connection& conn, const std::vector<std::int64_t>& ids) {
  MiniPeaks out;
  if (ids.empty()) return out;
  const std::string sql = "SELECT id, peaks_mini FROM files WHERE id IN (" + db::placeholders(ids.size(), ",") + ")";
  TOLVY_ASSIGN(auto st, conn.prepare(sql));
  for (auto id : ids) st.push(id);
  TOLVY_TRY(db::for_each_row(st, [&](db::Statement& row) -> Status {
    // An id that does not read as an integer fails the whole call, whereas an unreadable BLOB only
    // leaves its points empty.
    TOLVY_ASSIGN(auto id, row.get_i64(0));
    std::vector<float> points;
    if (row.column_type(1) == SQLITE_BLOB) {
      if (auto bytes = row.get_blob(1); bytes.ok()) points = decode_points(bytes->data(), bytes->size());
    }
    out.peaks[id] = std::move(points);
    return {};
  }));
  return out;
}

}  // namespace tolvy::catalogue
