// The duration and size ranges shared by the filter options and the
// collection statistics: below 1 s, 1-3 s, 3-10 s, 10-30 s, from 30 s; below
// 100 KiB, to 1 MiB, to 10 MiB, from 10 MiB. Lower bounds inclusive, upper
// bounds exclusive, as the file list's minimum and maximum filters select.
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "db/sqlite.h"

namespace tolvy::catalogue {

inline constexpr std::size_t kDurationBrackets = 5;
inline constexpr std::size_t kSizeBrackets = 4;
// Lower bounds of brackets 1.. (bracket 0 has none).
inline constexpr std::array<double, kDurationBrackets - 1> kDurationBounds = {1.0, 3.0, 10.0, 30.0};
inline constexpr std::array<std::int64_t, kSizeBrackets - 1> kSizeBounds = {102400, 1048576, 10485760};

// The bracket of a stored duration or size in column `col` of the current
// row; none for NULL. The database orders a text or blob after every number,
// so the range conditions put such a value in the last bracket; so do these.
std::optional<std::size_t> duration_bracket(const db::Statement& row, int col);
std::optional<std::size_t> size_bracket(const db::Statement& row, int col);

}  // namespace tolvy::catalogue
