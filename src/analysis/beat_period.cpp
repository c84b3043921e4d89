/*
 * Tempos and lags are tied by frames_per_minute / bpm, so short lags mean fast tempos. lag_range
 * sets the bounds first; is_periodic then judges the raw correlation, while best_lag and
 * best_lag_score rank the lags strictly between the bounds through lag_score. parabolic_offset
 * supplies the fraction of a frame that a whole lag cannot express.
 */
#include "analysis/beat_period.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "analysis/numeric.h"

namespace tolvy::analysis {

namespace {

// The floor of the best score, so that bar support is measured against a
// positive value.
constexpr double kBestScoreFloor = 1e-6;
// The harmonic score reads lags up to 4 L, so the autocorrelation runs to a
// little past four times the longest lag searched.
constexpr std::size_t kHighestHarmonic = 4;
constexpr std::size_t kAcfMargin = 2;
// Values at the curve's end that no lag reaches.
constexpr std::size_t kCurveTail = 3;

}  // namespace

double frames_per_minute(std::uint32_t sample_rate) {
  // At 44100 Hz this is 86.13 frames per second, or about 5168 per minute.
  const double frames_per_second = static_cast<double>(sample_rate) * kFramesPerSecondPerHz;
  return 60.0 * frames_per_second;
}

std::optional<LagRange> lag_range(double frames_per_minute, std::size_t curve_length) {
  // Without this check the unsigned subtraction for acf_end would wrap on a very short curve.
  if (curve_length < kCurveTail) return std::nullopt;
  LagRange lags;
  // Rounding down here and up for max_lag widens the range: 5168 frames per minute give lags 25 to
  // 87, and acf_end is at most 350.
  lags.min_lag = to_count(std::max(std::floor(frames_per_minute / kMaxTempoBpm),
                                   static_cast<double>(kSmallestMinLag)));
  lags.max_lag = to_count(std::ceil(frames_per_minute / kMinTempoBpm));
  lags.acf_end = std::min(curve_length - kCurveTail, kHighestHarmonic * lags.max_lag + kAcfMargin);
  // The gap leaves at least two lags strictly between the bounds, so best_lag has a valid lag to
  // start from.
  if (!(lags.max_lag > lags.min_lag + 2 && lags.acf_end > lags.max_lag)) return std::nullopt;
  return lags;
}

std::size_t lag_for_tempo(double frames_per_minute, double bpm) {
  return to_count(round_half_away(frames_per_minute / bpm));
}

bool lag_inside(const LagRange& lags, std::size_t lag) {
  return lags.min_lag < lag && lag < lags.max_lag;
}

double tempo_prior(double bpm) {
  const double z = std::log2(bpm / kPriorCentreBpm) / kPriorWidthOctaves;
  return std::exp(-0.5 * z * z);
}

double lag_score(std::span<const double> acf, std::size_t lag, double frames_per_minute) {
  const std::size_t len = acf.size();
  if (lag + 1 >= len) return kNoScore;
  double h = 0.0 + acf[lag];
  double norm = kHarmonicNorms[0];
  // Each harmonic counts only while every lower one fits.
  for (std::size_t k = 2; k <= kHighestHarmonic; ++k) {
    // The norm follows the harmonics actually added, so a lag is not marked down for those beyond
    // the end. With 100 values and lag 40, lag 80 counts but 120 does not, and the sum is divided
    // by 1.5.
    if (!(k * lag + 1 < len)) break;
    h += kHarmonicWeights[k - 1] * acf[k * lag];
    norm = kHarmonicNorms[k - 1];
  }
  h = h / norm;
  const std::size_t off_beat = 3 * lag - (3 * lag) / 2;  // ceil(1.5 L)
  // Only positive off-beat correlation costs anything; a negative one earns no bonus. For lag 43
  // the value read is at 65.
  if (off_beat + 1 < len) h = h - kOffBeatPenalty * max_ignoring_nan(acf[off_beat], 0.0);
  return tempo_prior(frames_per_minute / static_cast<double>(lag)) * h;
}

bool is_periodic(std::span<const double> acf, const LagRange& lags) {
  double peak = 0.0;
  // Both end lags count here, although best_lag can never choose them.
  for (std::size_t lag = lags.min_lag; lag <= lags.max_lag && lag < acf.size(); ++lag) {
    peak = max_ignoring_nan(peak, acf[lag]);
  }
  return !(peak < kPeakCorrelationThreshold);
}

std::size_t best_lag(const BeatContext& ctx) {
  std::size_t best = ctx.lags.min_lag + 1;
  double best_score = lag_score(ctx.acf, best, ctx.frames_per_minute);
  for (std::size_t lag = best + 1; lag + 1 <= ctx.lags.max_lag; ++lag) {
    const double score = lag_score(ctx.acf, lag, ctx.frames_per_minute);
    if (total_order_at_least(score, best_score)) {
      best = lag;
      best_score = score;
    }
  }
  return best;
}

double best_lag_score(const BeatContext& ctx) {
  double best = kNoScore;
  for (std::size_t lag = ctx.lags.min_lag + 1; lag + 1 <= ctx.lags.max_lag; ++lag) {
    best = max_ignoring_nan(best, lag_score(ctx.acf, lag, ctx.frames_per_minute));
  }
  return max_ignoring_nan(best, kBestScoreFloor);
}

// Fits a parabola through three neighbouring values and returns its vertex relative to lag. Values
// 0.5, 0.8, 0.6 give a curvature of -0.5 and an offset of 0.1, towards the higher neighbour.
double parabolic_offset(std::span<const double> acf, std::size_t lag) {
  assert(lag >= 1 && lag + 1 < acf.size() && "the peak needs a neighbour on each side");
  const double y0 = acf[lag - 1];
  const double y1 = acf[lag];
  const double y2 = acf[lag + 1];
  const double den = y0 - 2.0 * y1 + y2;
  // Written as a negation so that a NaN curvature also returns 0.
  if (!(std::fabs(den) > kParabolaFloor)) return 0.0;
  return clamp_keep_nan(0.5 * (y0 - y2) / den, -kRefinementClamp, kRefinementClamp);
}

}  // namespace tolvy::analysis
