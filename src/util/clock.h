// The wall clock as the library stores it: whole Unix seconds. Safe from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolvy::util {

// Seconds since 1970-01-01 UTC, rounded down; 0 when the clock reads earlier.
std::int64_t now_unix_seconds();

// For timing a piece of work by parts: adds the wall since `t0` to `*slot`
// and restarts `t0` there; nothing without a slot.
inline void lap(double* slot, std::chrono::steady_clock::time_point& t0) {
  if (!slot) return;
  const auto now = std::chrono::steady_clock::now();
  *slot += std::chrono::duration<double>(now - t0).count();
  t0 = now;
}

}  // namespace tolvy::util
