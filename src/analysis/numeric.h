// Small numeric rules shared by the audio analysis: NaN-ignoring maxima, the
// IEEE 754 total order, rounding half away from zero and saturating float to
// count conversion. Header-only, pure, safe to call from any thread.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tolvy::analysis {

// The larger of a and b; a NaN operand is ignored (NaN only when both are).
template <class T>
constexpr T max_ignoring_nan(T a, T b) {
  if (b != b) return a;
  if (a != a) return b;
  return a < b ? b : a;
}

// A key whose signed integer order is the IEEE 754 total order of doubles
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
inline std::int64_t total_order_key(double x) {
  auto bits = std::bit_cast<std::int64_t>(x);
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

// True when a >= b in the IEEE 754 total order.
inline bool total_order_at_least(double a, double b) {
  return total_order_key(a) >= total_order_key(b);
}

// Rounds half away from zero.
inline double round_half_away(double x) { return std::round(x); }

// Truncates toward zero into a count; negative values and NaN give 0, values
// beyond the range give the largest count.
inline std::size_t to_count(double x) {
  if (!(x > 0.0)) return 0;
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  if (x >= kLimit) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(x);
}

// Keeps x inside [lo, hi]; a NaN stays NaN.
inline double clamp_keep_nan(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

}  // namespace tolvy::analysis
