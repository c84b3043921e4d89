/*
 * Compares the RMS of a signal's last quarter with that of its first to tell a sustained loop from
 * a fading hit. begin must come first, as it fixes the quarter bounds and clears the sums; add
 * then takes the blocks in order, and the verdict is meaningful once the whole count has been
 * added.
 */
#include "analysis/loop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tolvy::analysis {

namespace {

constexpr std::size_t kQuarters = 4;

// The sum of x^2 in f64, continuing `sum`, in order.
double add_squares(double sum, const float* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double x = values[i];
    sum += x * x;
  }
  return sum;
}

}  // namespace

bool looks_like_loop(std::span<const float> values, double duration_secs,
                     const std::optional<AcidInfo>& acid) {
  LoopShape shape;
  shape.begin(values.size());
  shape.add(values);
  return shape.looks_like_loop(duration_secs, acid);
}

void LoopShape::begin(std::uint64_t count) {
  count_ = count;
  // Rounded down: 10 values give quarters [0, 2) and [8, 10).
  quarter_ = count / kQuarters;
  seen_ = 0;
  first_ = 0.0;
  last_ = 0.0;
}

void LoopShape::add(std::span<const float> values) {
  const std::uint64_t at = seen_;
  // Values beyond the announced count are ignored.
  const std::uint64_t n = std::min<std::uint64_t>(values.size(), count_ - at);
  seen_ += n;
  // The first quarter is [0, q), the last [count - q, count); they never overlap.
  if (at < quarter_) {
    first_ = add_squares(first_, values.data(), static_cast<std::size_t>(std::min(n, quarter_ - at)));
  }
  const std::uint64_t last_start = count_ - quarter_;
  if (at + n > last_start) {
    // With count 10, a block of 4 at 6 skips two values and adds two.
    const std::uint64_t from = std::max(at, last_start);
    last_ = add_squares(last_, values.data() + (from - at), static_cast<std::size_t>(at + n - from));
  }
}

bool LoopShape::looks_like_loop(double duration_secs, const std::optional<AcidInfo>& acid) const {
  if (duration_secs < kMinLoopSeconds) return false;
  if (acid && (acid->flags & kAcidOneShot) != 0) return false;
  // Keeps quarter_ at least 1, so q is never a zero divisor.
  if (count_ < kQuarters) return false;
  const double q = static_cast<double>(quarter_);
  const double first = std::sqrt(first_ / q);
  if (first <= kLoopSilenceFloor) return false;
  const double last = std::sqrt(last_ / q);
  return last / first >= kLoopSustainRatio;
}

}  // namespace tolvy::analysis
