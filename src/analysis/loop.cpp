#include "analysis/loop.h"

#include <cmath>
#include <cstddef>

namespace tolvy::analysis {

namespace {

constexpr std::size_t kQuarters = 4;

// sqrt(sum x^2 / count) in f64 over a non-empty stretch.
double rms(std::span<const float> values) {
  double sum = 0.0;
  for (float v : values) {
    const double x = v;
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<double>(values.size()));
}

}  // namespace

bool looks_like_loop(std::span<const float> values, double duration_secs,
                     const std::optional<AcidInfo>& acid) {
  if (duration_secs < kMinLoopSeconds) return false;
  if (acid && (acid->flags & kAcidOneShot) != 0) return false;
  if (values.size() < kQuarters) return false;
  const std::size_t q = values.size() / kQuarters;
  const double first = rms(values.first(q));
  if (first <= kLoopSilenceFloor) return false;
  const double last = rms(values.last(q));
  return last / first >= kLoopSustainRatio;
}

}  // namespace tolvy::analysis
