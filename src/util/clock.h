// The wall clock as the library stores it: whole Unix seconds. Safe from any
// thread.
#pragma once

#include <cstdint>

namespace tolvy::util {

// Seconds since 1970-01-01 UTC, rounded down; 0 when the clock reads earlier.
std::int64_t now_unix_seconds();

}  // namespace tolvy::util
