/*
 * Weighs a raw tempo against its multiples by how their lags score in the autocorrelation, then
 * lifts a tempo by 3:2 when the shorter lag correlates strongly too. A tempo that cannot be tested
 * comes back unchanged.
 */
#include "analysis/tempo_candidates.h"

#include "analysis/numeric.h"

namespace tolvy::analysis {

std::optional<double> score_tempo_candidate(double c, const BeatContext& ctx) {
  if (!(kMinTempoBpm <= c && c <= kMaxTempoBpm)) return std::nullopt;
  const std::size_t lag = lag_for_tempo(ctx.frames_per_minute, c);
  if (!lag_inside(ctx.lags, lag)) return std::nullopt;
  return lag_score(ctx.acf, lag, ctx.frames_per_minute);
}

double pick_ratio_candidate(double raw, const BeatContext& ctx) {
  std::optional<double> best_tempo;
  double best_score = 0.0;
  // A raw tempo of 70 leaves 70, 105 and 140 to score; 35 and 210 are out of range.
  for (double ratio : kTempoRatios) {
    const double c = ratio * raw;
    const std::optional<double> score = score_tempo_candidate(c, ctx);
    if (!score) continue;
    if (!best_tempo || total_order_at_least(*score, best_score)) {
      best_tempo = c;
      best_score = *score;
    }
  }
  return best_tempo.value_or(raw);
}

double correct_three_against_two(double tempo, const BeatContext& ctx) {
  if (!(1.5 * tempo <= kMaxTempoBpm)) return tempo;
  const std::size_t lag = lag_for_tempo(ctx.frames_per_minute, tempo);
  const std::size_t len = ctx.acf.size();
  if (!(lag + 1 < len)) return tempo;
  const std::size_t l2 = (2 * lag + 2) / 3;  // ceil(2 lag / 3)
  if (!(l2 > ctx.lags.min_lag && l2 + 1 < len)) return tempo;
  const double at_l2 = ctx.acf[l2];
  if (!(at_l2 >= kPeakCorrelationThreshold && at_l2 >= kThreeTwoCorrelationRatio * ctx.acf[lag])) {
    return tempo;
  }
  const double delta = parabolic_offset(ctx.acf, l2);
  // At 5625 frames per minute, a tempo of 125 has lag 45 and l2 = 30; with no offset the result is
  // 187.5, or 1.5 x 125.
  return ctx.frames_per_minute / (static_cast<double>(l2) + delta);
}

}  // namespace tolvy::analysis
