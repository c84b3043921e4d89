#include "analysis/envelope.h"

#include <algorithm>
#include <cmath>

#include "analysis/numeric.h"

namespace tolvy::analysis {

std::vector<double> peak_envelope(std::span<const float> samples, std::size_t hop) {
  std::vector<double> env;
  if (hop == 0) return env;
  env.reserve(samples.size() / hop + 1);
  for (std::size_t start = 0; start < samples.size(); start += hop) {
    const std::size_t end = start + std::min(hop, samples.size() - start);
    double peak = 0.0;
    for (std::size_t i = start; i < end; ++i) {
      peak = max_ignoring_nan(peak, std::fabs(static_cast<double>(samples[i])));
    }
    env.push_back(peak);
  }
  return env;
}

float peak_abs_f32(std::span<const float> samples) {
  float peak = 0.0f;
  for (float x : samples) peak = max_ignoring_nan(peak, std::fabs(x));
  return peak;
}

std::vector<float> normalize_by_peak(std::span<const float> samples, float peak) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / peak;
  return out;
}

}  // namespace tolvy::analysis
