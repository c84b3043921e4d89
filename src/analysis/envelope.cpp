#include "analysis/envelope.h"

#include <algorithm>
#include <cmath>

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
    const std::size_t end = start + std::min(hop, samples.size() - start);
    // Widening to f64 is exact and keeps the order, so the block's f32
    // maximum widened once is the maximum of the widened values.
    float peak = 0.0f;
    for (std::size_t i = start; i < end; ++i) {
      const float a = std::fabs(samples[i]);
      if (a > peak) peak = a;  // a NaN never compares greater: ignored
    }
    env.push_back(static_cast<double>(peak));
  }
}

float peak_abs_f32(std::span<const float> samples) {
  float peak = 0.0f;
  for (float x : samples) {
    const float a = std::fabs(x);
    if (a > peak) peak = a;  // a NaN never compares greater: ignored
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
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / peak;
}

}  // namespace tolvy::analysis
