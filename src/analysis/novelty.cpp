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

// out[k] = the maximum of y over [k - radius, k + radius] clipped to the
// bins, starting from 0.0. The values are ln(1 + x) with x >= 0: never NaN,
// never below +0. A maximum of such values does not depend on the order in
// which they are taken, and zeros beyond the ends change none, so each window
// is read from a zero-padded copy by doubling spans (1, 2, 4, ... values)
// instead of one comparison per value of the window. `scratch` holds
// y.size() + 2 radius values.
void window_maxima(std::span<const float> y, std::size_t radius, std::span<float> scratch,
                   std::span<float> out) {
  const std::size_t width = 2 * radius + 1;
  std::fill(scratch.begin(), scratch.end(), 0.0f);
  std::copy(y.begin(), y.end(), scratch.begin() + static_cast<std::ptrdiff_t>(radius));
  // Before each pass scratch[i] holds the maximum of the padded values
  // [i, i + span), cut at the end of the copy; each pass doubles span.
  std::size_t span = 1;
  while (2 * span <= width) {
    for (std::size_t i = 0; i + span < scratch.size(); ++i) scratch[i] = std::max(scratch[i], scratch[i + span]);
    span *= 2;
  }
  // Two spans that together cover the window exactly (they may overlap).
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = std::max(scratch[k], scratch[k + width - span]);
}

// out[j] = the f32 sum of term(k, frames[j][k]) over k in order. Four frames
// are summed side by side: each sum keeps its own order, but the four chains
// of additions overlap.
template <class Term>
void frame_sums(const MagnitudeFrames& frames, std::size_t bins, Term term, std::vector<float>& out) {
  std::size_t j = 0;
  for (; j + 4 <= frames.size(); j += 4) {
    const float* x0 = frames[j].data();
    const float* x1 = frames[j + 1].data();
    const float* x2 = frames[j + 2].data();
    const float* x3 = frames[j + 3].data();
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      s0 += term(k, x0[k]);
      s1 += term(k, x1[k]);
      s2 += term(k, x2[k]);
      s3 += term(k, x3[k]);
    }
    out[j] = s0;
    out[j + 1] = s1;
    out[j + 2] = s2;
    out[j + 3] = s3;
  }
  for (; j < frames.size(); ++j) {
    float s = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) s += term(k, frames[j][k]);
    out[j] = s;
  }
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

  // A window reaching past either end covers every bin it can.
  const std::size_t radius = std::min(neighbourhood, bins - 1);
  std::vector<float> previous(bins);
  std::vector<float> current(bins);
  std::vector<float> ref(bins);
  std::vector<float> scratch(bins + 2 * radius);
  auto compress = [](const std::vector<float>& x, std::vector<float>& y) {
    for (std::size_t k = 0; k < x.size(); ++k) y[k] = std::log(1.0f + max_ignoring_nan(x[k], 0.0f));
  };
  compress(frames[0], previous);
  for (std::size_t j = 1; j < frames.size(); ++j) {
    compress(frames[j], current);
    window_maxima(previous, radius, scratch, ref);
    float sum = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      const float d = max_ignoring_nan(current[k] - ref[k], 0.0f);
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
  frame_sums(frames, bins, [](std::size_t, float x) { return x * x; }, energy);
  return positive_rises(energy);
}

Result<std::vector<float>> hfc_flux(const MagnitudeFrames& frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) return err("Sample rate must be > 0");
  TOLVY_ASSIGN(const std::size_t bins, checked_bins(frames));
  std::vector<float> content(frames.size());
  frame_sums(frames, bins, [](std::size_t k, float x) { return static_cast<float>(k) * (x * x); }, content);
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
