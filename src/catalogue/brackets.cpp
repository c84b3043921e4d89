/*
 * Maps a stored column value to the index of its range by checking the storage class first and
 * then counting the lower bounds it reaches.
 */
#include "catalogue/brackets.h"

namespace tolvy::catalogue {
namespace {

// The index is the number of bounds at or below the value: a duration of 3.0 passes 1.0 and 3.0,
// stops at 10.0 and gives 2.
template <class T, class Bounds>
std::size_t bracket_of(T value, const Bounds& bounds) {
  std::size_t i = 0;
  while (i < bounds.size() && value >= static_cast<T>(bounds[i])) ++i;
  return i;
}

}  // namespace

std::optional<std::size_t> duration_bracket(const db::Statement& row, int col) {
  switch (row.column_type(col)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return bracket_of(sqlite3_column_double(row.raw(), col), kDurationBounds);
    default: return kDurationBrackets - 1;
  }
}

std::optional<std::size_t> size_bracket(const db::Statement& row, int col) {
  switch (row.column_type(col)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return bracket_of(sqlite3_column_int64(row.raw(), col), kSizeBounds);
    // Compared as a double, without truncation.
    case SQLITE_FLOAT: return bracket_of(sqlite3_column_double(row.raw(), col), kSizeBounds);
    default: return kSizeBrackets - 1;
  }
}

}  // namespace tolvy::catalogue
