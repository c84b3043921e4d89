#include "analysis/novelty.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "analysis/lanes.h"
#include "analysis/numeric.h"

namespace tolvy::analysis {

namespace {

// The positive differences of consecutive values, normalised, into `out`.
void positive_rises(std::span<const float> values, std::vector<float>& out) {
  out.resize(values.size() < 2 ? 0 : values.size() - 1);
  for (std::size_t j = 0; j < out.size(); ++j) {
    out[j] = max_ignoring_nan(values[j + 1] - values[j], 0.0f);
  }
  normalize_by_max(out);
}

// Mean of values[max(0, i - radius) .. min(len - 1, i + radius)], summed in f32.
float window_mean(std::span<const float> values, std::size_t i, std::size_t radius) {
  const std::size_t lo = i >= radius ? i - radius : 0;
  const std::size_t hi = std::min(values.size() - 1, i + radius);
  assert(i < values.size() && lo <= hi && hi < values.size());
  float sum = 0.0f;
  for (std::size_t k = lo; k <= hi; ++k) sum += values[k];
  return sum / static_cast<float>(hi - lo + 1);
}

// Frames are summed four at a time, one frame per lane: each sum still runs
// over its frame's bins in order from 0.0, but the four chains of additions
// overlap. Missing frames of the last group read a row of zeros.
constexpr std::size_t kGroup = 4;

// Lane r: the f32 sum over k of rows[r][k] in k order.
lanes::f4 row_sums(const float* const rows[kGroup], std::size_t bins) {
  lanes::f4 acc = lanes::splat(0.0f);
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    lanes::f4 a = lanes::load(rows[0] + k), b = lanes::load(rows[1] + k);
    lanes::f4 c = lanes::load(rows[2] + k), d = lanes::load(rows[3] + k);
    lanes::transpose(a, b, c, d);
    acc = acc + a;
    acc = acc + b;
    acc = acc + c;
    acc = acc + d;
  }
  for (; k < bins; ++k) acc = acc + lanes::f4{rows[0][k], rows[1][k], rows[2][k], rows[3][k]};
  return acc;
}

// Lane r of energy: the f32 sum over k of x^2; of content: of k x^2, with
// x = rows[r][k], in k order.
void energy_and_content(const float* const rows[kGroup], std::size_t bins, lanes::f4& energy,
                        lanes::f4& content) {
  lanes::f4 e = lanes::splat(0.0f);
  lanes::f4 h = lanes::splat(0.0f);
  auto add = [&](std::size_t k, lanes::f4 x) {
    const lanes::f4 sq = x * x;
    e = e + sq;
    h = h + lanes::splat(static_cast<float>(k)) * sq;
  };
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    lanes::f4 a = lanes::load(rows[0] + k), b = lanes::load(rows[1] + k);
    lanes::f4 c = lanes::load(rows[2] + k), d = lanes::load(rows[3] + k);
    lanes::transpose(a, b, c, d);
    add(k, a);
    add(k + 1, b);
    add(k + 2, c);
    add(k + 3, d);
  }
  for (; k < bins; ++k) add(k, lanes::f4{rows[0][k], rows[1][k], rows[2][k], rows[3][k]});
  energy = e;
  content = h;
}

// y[k] = ln(1 + max(x[k], 0)) in f32. ln(1) is +0, so the many bins of
// silence skip the call.
void compress(const float* x, float* y, std::size_t bins) {
  auto log_unless_one = [](float v) { return v == 1.0f ? 0.0f : std::log(v); };
  const lanes::f4 zero = lanes::splat(0.0f);
  const lanes::f4 one = lanes::splat(1.0f);
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    // NaN, negative and -0 magnitudes all become +0, and 1 + +0 is 1 + -0.
    const lanes::f4 v = one + lanes::max_first(lanes::load(x + k), zero);
    const auto silent = v == one;
    if (silent[0] && silent[1] && silent[2] && silent[3]) {
      lanes::store(y + k, zero);
      continue;
    }
    for (int r = 0; r < 4; ++r) y[k + r] = log_unless_one(v[r]);
  }
  for (; k < bins; ++k) y[k] = log_unless_one(1.0f + max_ignoring_nan(x[k], 0.0f));
}

// d[k] = max(cur[k] - ref, 0)^2 with ref the maximum (from 0.0) of prev over
// bins k - radius .. k + radius clipped to the frame. prev and cur point at
// the first bin of rows padded with `radius` zeros on each side. Their
// values are ln(1 + x) with x >= 0: never NaN, never below +0, so the
// maximum does not depend on the order in which they are taken and the
// zeros beyond the ends change none. Width is 2 radius + 1, fixed at compile
// time for the common neighbourhood (0 for any other).
template <std::size_t Width>
void rise_squares(const float* prev, const float* cur, std::size_t bins, std::size_t radius, float* d) {
  const float* const lo = prev - radius;
  const std::size_t width = Width != 0 ? Width : 2 * radius + 1;
  assert(width == 2 * radius + 1);
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    lanes::f4 ref;
    if constexpr (Width == 9) {
      // As a tree, so the maxima do not wait on one another.
      const float* const p = lo + k;
      using lanes::load;
      using lanes::max_first;
      ref = max_first(max_first(max_first(load(p), load(p + 1)), max_first(load(p + 2), load(p + 3))),
                      max_first(max_first(load(p + 4), load(p + 5)), max_first(load(p + 6), load(p + 7))));
      ref = max_first(load(p + 8), ref);
    } else {
      ref = lanes::load(lo + k);
      for (std::size_t t = 1; t < width; ++t) ref = lanes::max_first(lanes::load(lo + k + t), ref);
    }
    // A NaN rise (inf - inf) counts as 0, as max_ignoring_nan has it.
    const lanes::f4 rise = lanes::max_first(lanes::load(cur + k) - ref, lanes::splat(0.0f));
    lanes::store(d + k, rise * rise);
  }
  for (; k < bins; ++k) {
    float ref = 0.0f;
    for (std::size_t t = 0; t < width; ++t) ref = max_ignoring_nan(ref, lo[k + t]);
    const float rise = max_ignoring_nan(cur[k] - ref, 0.0f);
    d[k] = rise * rise;
  }
}

// The onset curve of the three fluxes into `s`, with `v` and `unsmoothed` as
// working buffers.
void combine_into(std::span<const float> log, std::span<const float> energy, std::span<const float> hfc,
                  std::vector<float>& v, std::vector<float>& unsmoothed, std::vector<float>& s) {
  const std::size_t m = std::min({log.size(), energy.size(), hfc.size()});
  v.resize(m);
  s.resize(m);
  if (m == 0) return;
  assert(log.size() >= m && energy.size() >= m && hfc.size() >= m);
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

namespace {

// The roots of the first n pending rows of squared rises, appended to the log flux.
void flush_rises(NoveltyScratch& s, std::size_t n) {
  const float* rows[kGroup];
  for (std::size_t r = 0; r < kGroup; ++r) rows[r] = r < n ? s.rises.data() + r * s.bins : s.zeros.data();
  const lanes::f4 sums = lanes::sqrt(row_sums(rows, s.bins));
  for (std::size_t r = 0; r < n; ++r) s.log_flux.push_back(sums[r]);
  s.pending_rises = 0;
}

// The energies and contents of the first n pending frames, appended.
void flush_frames(NoveltyScratch& s, std::size_t n) {
  const float* rows[kGroup];
  for (std::size_t r = 0; r < kGroup; ++r) rows[r] = r < n ? s.group.data() + r * s.bins : s.zeros.data();
  lanes::f4 e, h;
  energy_and_content(rows, s.bins, e, h);
  for (std::size_t r = 0; r < n; ++r) {
    s.sums.push_back(e[r]);
    s.contents.push_back(h[r]);
  }
  s.pending_frames = 0;
}

}  // namespace

void onset_begin(NoveltyScratch& s, std::size_t bins, std::size_t neighbourhood) {
  s.bins = bins;
  s.radius = bins == 0 ? 0 : std::min(neighbourhood, bins - 1);
  s.frames = 0;
  s.pending_frames = 0;
  s.pending_rises = 0;
  s.log_flux.clear();
  s.sums.clear();
  s.contents.clear();
  s.onset.clear();
  // Grown, never cleared: every value is written before it is read, except
  // the padding around a frame and the row of zeros, which stay zero.
  const std::size_t padded = bins + 2 * s.radius;
  s.previous.assign(padded, 0.0f);
  s.current.assign(padded, 0.0f);
  s.zeros.assign(bins, 0.0f);
  if (s.group.size() < kGroup * bins) s.group.resize(kGroup * bins);
  if (s.rises.size() < kGroup * bins) s.rises.resize(kGroup * bins);
}

float* onset_slot(NoveltyScratch& s) { return s.group.data() + s.pending_frames * s.bins; }

void onset_push(NoveltyScratch& s) {
  if (s.bins == 0) {
    ++s.frames;
    return;
  }
  const float* frame = onset_slot(s);
  if (s.frames == 0) {
    compress(frame, s.previous.data() + s.radius, s.bins);
  } else {
    // Value j - 1 compares frame j with frame j - 1.
    compress(frame, s.current.data() + s.radius, s.bins);
    float* const d = s.rises.data() + s.pending_rises * s.bins;
    const float* const prev = s.previous.data() + s.radius;
    const float* const cur = s.current.data() + s.radius;
    if (s.radius == 4) {
      rise_squares<9>(prev, cur, s.bins, s.radius, d);
    } else {
      rise_squares<0>(prev, cur, s.bins, s.radius, d);
    }
    std::swap(s.previous, s.current);
    if (++s.pending_rises == kGroup) flush_rises(s, kGroup);
  }
  ++s.frames;
  if (++s.pending_frames == kGroup) flush_frames(s, kGroup);
}

bool onset_finish(NoveltyScratch& s, std::uint32_t sample_rate) {
  s.onset.clear();
  if (sample_rate == 0) return false;
  if (s.frames > 0 && s.bins == 0) return false;
  if (s.pending_rises != 0) flush_rises(s, s.pending_rises);
  if (s.pending_frames != 0) flush_frames(s, s.pending_frames);
  normalize_by_max(s.log_flux);
  positive_rises(s.sums, s.energy);
  positive_rises(s.contents, s.hfc);
  combine_into(s.log_flux, s.energy, s.hfc, s.combined, s.unsmoothed, s.onset);
  return true;
}

}  // namespace tolvy::analysis
