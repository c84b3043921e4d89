#include "analysis/novelty.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "analysis/numeric.h"

namespace tolvy::analysis {

namespace {

// The bins per frame, or the refusal for frames that are empty or ragged. An
// empty list of frames is accepted (it simply has no frame pairs).
Result<std::size_t> checked_bins(const MagnitudeFrames& frames) {
  if (frames.empty()) return std::size_t{0};
  const std::size_t bins = frames[0].size();
  if (bins == 0) return err("Empty magnitude frames");
  for (std::size_t j = 1; j < frames.size(); ++j) {
    if (frames[j].size() != bins) {
      return err("Inconsistent frame lengths: frame 0 has " + std::to_string(bins) +
                 " bins, frame " + std::to_string(j) + " has " +
                 std::to_string(frames[j].size()) + " bins");
    }
  }
  return bins;
}

std::size_t pair_count(const MagnitudeFrames& frames) {
  return frames.size() < 2 ? 0 : frames.size() - 1;
}

// The positive differences of consecutive values, normalised.
std::vector<float> positive_rises(std::span<const float> values) {
  std::vector<float> out(values.size() < 2 ? 0 : values.size() - 1);
  for (std::size_t j = 0; j < out.size(); ++j) {
    out[j] = max_ignoring_nan(values[j + 1] - values[j], 0.0f);
  }
  normalize_by_max(out);
  return out;
}

// Mean of values[max(0, i - radius) .. min(len - 1, i + radius)], summed in f32.
float window_mean(std::span<const float> values, std::size_t i, std::size_t radius) {
  const std::size_t lo = i >= radius ? i - radius : 0;
  const std::size_t hi = std::min(values.size() - 1, i + radius);
  float sum = 0.0f;
  for (std::size_t k = lo; k <= hi; ++k) sum += values[k];
  return sum / static_cast<float>(hi - lo + 1);
}

}  // namespace

void normalize_by_max(std::span<float> curve) {
  float peak = 0.0f;
  for (float v : curve) peak = max_ignoring_nan(peak, v);
  if (!(peak > kCurveNormalisationFloor)) return;
  for (float& v : curve) v = v / peak;
}

Result<std::vector<float>> log_spectral_flux(const MagnitudeFrames& frames,
                                             std::size_t neighbourhood) {
  TOLVY_ASSIGN(const std::size_t bins, checked_bins(frames));
  std::vector<float> out(pair_count(frames));
  if (out.empty()) return out;

  std::vector<float> previous(bins);
  std::vector<float> current(bins);
  auto compress = [](const std::vector<float>& x, std::vector<float>& y) {
    for (std::size_t k = 0; k < x.size(); ++k) y[k] = std::log(1.0f + max_ignoring_nan(x[k], 0.0f));
  };
  compress(frames[0], previous);
  for (std::size_t j = 1; j < frames.size(); ++j) {
    compress(frames[j], current);
    float sum = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      const std::size_t lo = k >= neighbourhood ? k - neighbourhood : 0;
      const std::size_t hi = std::min(bins - 1, k + neighbourhood);
      float ref = 0.0f;
      for (std::size_t i = lo; i <= hi; ++i) ref = max_ignoring_nan(ref, previous[i]);
      const float d = max_ignoring_nan(current[k] - ref, 0.0f);
      sum += d * d;
    }
    out[j - 1] = std::sqrt(sum);
    std::swap(previous, current);
  }
  normalize_by_max(out);
  return out;
}

Result<std::vector<float>> energy_flux(const MagnitudeFrames& frames) {
  TOLVY_ASSIGN(const std::size_t bins, checked_bins(frames));
  std::vector<float> energy(frames.size());
  for (std::size_t j = 0; j < frames.size(); ++j) {
    float e = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) e += frames[j][k] * frames[j][k];
    energy[j] = e;
  }
  return positive_rises(energy);
}

Result<std::vector<float>> hfc_flux(const MagnitudeFrames& frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) return err("Sample rate must be > 0");
  TOLVY_ASSIGN(const std::size_t bins, checked_bins(frames));
  std::vector<float> content(frames.size());
  for (std::size_t j = 0; j < frames.size(); ++j) {
    float h = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      h += static_cast<float>(k) * (frames[j][k] * frames[j][k]);
    }
    content[j] = h;
  }
  return positive_rises(content);
}

std::vector<float> combine_novelty(std::span<const float> log, std::span<const float> energy,
                                   std::span<const float> hfc) {
  const std::size_t m = std::min({log.size(), energy.size(), hfc.size()});
  std::vector<float> v(m);
  if (m == 0) return v;
  for (std::size_t i = 0; i < m; ++i) {
    v[i] = kLogFluxWeight * log[i] + kEnergyFluxWeight * energy[i] + kHfcFluxWeight * hfc[i];
  }
  normalize_by_max(v);

  std::vector<float> s(m);
  for (std::size_t i = 0; i < m; ++i) {
    s[i] = max_ignoring_nan(v[i] - window_mean(v, i, kBaselineRadius), 0.0f);
  }
  if (m > 2) {
    // Every mean reads the unsmoothed values.
    const std::vector<float> unsmoothed = s;
    for (std::size_t i = 0; i < m; ++i) s[i] = window_mean(unsmoothed, i, kSmoothingRadius);
  }
  normalize_by_max(s);
  return s;
}

std::vector<double> widen_to_f64(std::span<const float> values) {
  return std::vector<double>(values.begin(), values.end());
}

}  // namespace tolvy::analysis
