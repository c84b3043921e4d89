#include "analysis/novelty.h"

#include <algorithm>
#include <cassert>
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

// The positive differences of consecutive values, normalised, into `out`.
void positive_rises(std::span<const float> values, std::vector<float>& out) {
  out.resize(values.size() < 2 ? 0 : values.size() - 1);
  for (std::size_t j = 0; j < out.size(); ++j) {
    out[j] = max_ignoring_nan(values[j + 1] - values[j], 0.0f);
  }
  normalize_by_max(out);
}

std::vector<float> positive_rises(std::span<const float> values) {
  std::vector<float> out;
  positive_rises(values, out);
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
  assert(scratch.size() >= y.size() + 2 * radius && out.size() + width - 1 <= scratch.size() &&
         "scratch holds the padded curve and every window of out");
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
// `frame(j)` gives frame j's first value.
template <class Frame, class Term>
void frame_sums(Frame frame, std::size_t count, std::size_t bins, Term term, std::vector<float>& out) {
  std::size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const float* x0 = frame(j);
    const float* x1 = frame(j + 1);
    const float* x2 = frame(j + 2);
    const float* x3 = frame(j + 3);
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
  for (; j < count; ++j) {
    const float* x = frame(j);
    float s = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) s += term(k, x[k]);
    out[j] = s;
  }
}

// Lambdas, not functions: frame_sums must inline the term.
constexpr auto squared = [](std::size_t, float x) { return x * x; };
constexpr auto weighted_square = [](std::size_t k, float x) { return static_cast<float>(k) * (x * x); };

// The log flux of `count` frames of `bins` values (bins > 0) into `out`,
// with the four one-frame buffers of `s`.
template <class Frame>
void log_flux_into(Frame frame, std::size_t count, std::size_t bins, std::size_t neighbourhood,
                   NoveltyScratch& s, std::vector<float>& out) {
  out.resize(count < 2 ? 0 : count - 1);
  if (out.empty()) return;
  // A window reaching past either end covers every bin it can.
  const std::size_t radius = std::min(neighbourhood, bins - 1);
  s.previous.resize(bins);
  s.current.resize(bins);
  s.ref.resize(bins);
  s.window.resize(bins + 2 * radius);
  auto compress = [bins](const float* x, std::vector<float>& y) {
    for (std::size_t k = 0; k < bins; ++k) y[k] = std::log(1.0f + max_ignoring_nan(x[k], 0.0f));
  };
  compress(frame(0), s.previous);
  for (std::size_t j = 1; j < count; ++j) {
    compress(frame(j), s.current);
    window_maxima(s.previous, radius, s.window, s.ref);
    float sum = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      const float d = max_ignoring_nan(s.current[k] - s.ref[k], 0.0f);
      sum += d * d;
    }
    out[j - 1] = std::sqrt(sum);
    std::swap(s.previous, s.current);
  }
  normalize_by_max(out);
}

// combine_novelty into `out`, with `v` and `unsmoothed` as working buffers.
void combine_into(std::span<const float> log, std::span<const float> energy, std::span<const float> hfc,
                  std::vector<float>& v, std::vector<float>& unsmoothed, std::vector<float>& s) {
  const std::size_t m = std::min({log.size(), energy.size(), hfc.size()});
  v.resize(m);
  s.resize(m);
  if (m == 0) return;
  for (std::size_t i = 0; i < m; ++i) {
    v[i] = kLogFluxWeight * log[i] + kEnergyFluxWeight * energy[i] + kHfcFluxWeight * hfc[i];
  }
  normalize_by_max(v);

  for (std::size_t i = 0; i < m; ++i) {
    s[i] = max_ignoring_nan(v[i] - window_mean(v, i, kBaselineRadius), 0.0f);
  }
  if (m > 2) {
    // Every mean reads the unsmoothed values.
    unsmoothed.assign(s.begin(), s.end());
    for (std::size_t i = 0; i < m; ++i) s[i] = window_mean(unsmoothed, i, kSmoothingRadius);
  }
  normalize_by_max(s);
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
  std::vector<float> out;
  if (frames.size() < 2) return out;
  NoveltyScratch scratch;
  log_flux_into([&](std::size_t j) { return frames[j].data(); }, frames.size(), bins, neighbourhood, scratch,
                out);
  return out;
}

Result<std::vector<float>> energy_flux(const MagnitudeFrames& frames) {
  TOLVY_ASSIGN(const std::size_t bins, checked_bins(frames));
  std::vector<float> energy(frames.size());
  frame_sums([&](std::size_t j) { return frames[j].data(); }, frames.size(), bins, squared, energy);
  return positive_rises(energy);
}

Result<std::vector<float>> hfc_flux(const MagnitudeFrames& frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) return err("Sample rate must be > 0");
  TOLVY_ASSIGN(const std::size_t bins, checked_bins(frames));
  std::vector<float> content(frames.size());
  frame_sums([&](std::size_t j) { return frames[j].data(); }, frames.size(), bins, weighted_square, content);
  return positive_rises(content);
}

std::vector<float> combine_novelty(std::span<const float> log, std::span<const float> energy,
                                   std::span<const float> hfc) {
  std::vector<float> v;
  std::vector<float> unsmoothed;
  std::vector<float> s;
  combine_into(log, energy, hfc, v, unsmoothed, s);
  return s;
}

std::vector<double> widen_to_f64(std::span<const float> values) {
  return std::vector<double>(values.begin(), values.end());
}

bool onset_curve(const FlatFrames& frames, std::size_t neighbourhood, std::uint32_t sample_rate,
                 NoveltyScratch& scratch) {
  scratch.onset.clear();
  if (sample_rate == 0) return false;
  if (frames.count > 0 && frames.bins == 0) return false;
  auto frame = [&](std::size_t j) { return frames.frame(j); };
  log_flux_into(frame, frames.count, frames.bins, neighbourhood, scratch, scratch.log_flux);
  scratch.sums.resize(frames.count);
  frame_sums(frame, frames.count, frames.bins, squared, scratch.sums);
  positive_rises(scratch.sums, scratch.energy);
  frame_sums(frame, frames.count, frames.bins, weighted_square, scratch.sums);
  positive_rises(scratch.sums, scratch.hfc);
  combine_into(scratch.log_flux, scratch.energy, scratch.hfc, scratch.combined, scratch.unsmoothed, scratch.onset);
  return true;
}

}  // namespace tolvy::analysis
