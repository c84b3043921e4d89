#include "analysis/envelope.h"

#include <algorithm>
#include <cmath>

#include "analysis/lanes.h"

namespace tolvy::analysis {

std::vector<double> peak_envelope(std::span<const float> samples, std::size_t hop) {
  std::vector<double> env;
  peak_envelope(samples, hop, env);
  return env;
}

void peak_envelope(std::span<const float> samples, std::size_t hop, std::vector<double>& env) {
  env.clear();
  if (hop == 0) return;
  env.reserve(samples.size() / hop + 1);
  for (std::size_t start = 0; start < samples.size(); start += hop) {
    const std::size_t len = std::min(hop, samples.size() - start);
    // Widening to f64 is exact and keeps the order, so the block's f32
    // maximum widened once is the maximum of the widened values.
    env.push_back(static_cast<double>(peak_abs_f32(samples.subspan(start, len))));
  }
}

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

std::vector<float> normalize_by_peak(std::span<const float> samples, float peak) {
  std::vector<float> out;
  normalize_by_peak(samples, peak, out);
  return out;
}

void normalize_by_peak(std::span<const float> samples, float peak, std::vector<float>& out) {
  out.resize(samples.size());
  const float* const x = samples.data();
  float* const y = out.data();
  const std::size_t n = samples.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) lanes::store(y + i, lanes::load(x + i) / lanes::splat(peak));
  for (; i < n; ++i) y[i] = x[i] / peak;
}

}  // namespace tolvy::analysis
