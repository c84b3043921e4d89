#include "analysis/envelope.h"

#include <algorithm>
#include <cmath>

#include "analysis/lanes.h"

namespace tolvy::analysis {

float peak_abs_f32(std::span<const float> samples) {
  // A NaN never compares greater: ignored. Without NaN the maximum of
  // |x| >= +0 does not depend on the order in which values are taken.
  const float* const x = samples.data();
  const std::size_t n = samples.size();
  std::size_t i = 0;
  lanes::f4 lanes_peak = lanes::splat(0.0f);
  for (; i + 4 <= n; i += 4) lanes_peak = lanes::max_first(lanes::abs(lanes::load(x + i)), lanes_peak);
  float peak = 0.0f;
  for (int r = 0; r < 4; ++r) {
    if (lanes_peak[r] > peak) peak = lanes_peak[r];
  }
  for (; i < n; ++i) {
    const float a = std::fabs(x[i]);
    if (a > peak) peak = a;
  }
  return peak;
}

}  // namespace tolvy::analysis
