// Mini waveforms as the scan stored them: little-endian float32 values, read
// back for many files in one statement. Only reads; never decodes audio.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/mini_peaks.h"
#include "catalogue/id_lists.h"

namespace tolvy::commands {
namespace {

constexpr std::size_t kBytesPerPoint = 4;

// Every whole 4-byte group as a little-endian float32; a short tail is dropped.
std::vector<float> decode_points(const std::uint8_t* bytes, std::size_t size) {
  std::vector<float> points;
  points.reserve(size / kBytesPerPoint);
  for (std::size_t at = 0; at + kBytesPerPoint <= size; at += kBytesPerPoint) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    points.push_back(std::bit_cast<float>(bits));
  }
  return points;
}

}  // namespace

Result<MiniPeaks> get_mini_peaks(const std::vector<std::int64_t>& ids, AppDb& db) {
  MiniPeaks out;
  if (ids.empty()) return out;
  // One statement for the whole list: more than 32,766 ids is refused by the
  // database's parameter limit ("too many SQL variables").
  const std::string sql = "SELECT id, peaks_mini FROM files WHERE id IN (" + db::placeholders(ids.size(), ",") + ")";
  TOLVY_ASSIGN(auto guard, db.lock());
  TOLVY_ASSIGN(auto st, guard->prepare(sql));
  for (auto id : ids) st.push(id);
  for (;;) {
    TOLVY_ASSIGN(bool row, st.step());
    if (!row) break;
    TOLVY_ASSIGN(auto id, st.get_i64(0));
    std::vector<float> points;
    // NULL, or anything that is not a BLOB, reads as no points.
    if (st.column_type(1) == SQLITE_BLOB) {
      if (auto bytes = st.get_blob(1); bytes.ok()) points = decode_points(bytes->data(), bytes->size());
    }
    out.peaks[id] = std::move(points);
  }
  return out;
}

}  // namespace tolvy::commands
