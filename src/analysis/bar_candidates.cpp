/*
 * Bar counts are turned into tempos, and those whose lag scores well enough compete on a key that
 * weighs the tempo prior against distance from the beat estimate. The candidates keep the rising
 * order of the bar counts, which decides ties.
 */
#include "analysis/bar_candidates.h"

#include <cmath>

#include "analysis/numeric.h"

namespace tolvy::analysis {

std::vector<double> bar_length_candidates(double duration_secs) {
  std::vector<double> out;
  out.reserve(kBarCounts.size());
  for (double bars : kBarCounts) {
    const double c = bars * kBeatSecondsPerBar / duration_secs;
    // An 8 s loop gives 15, 30, 60, 120 and up, of which 60 and 120 stay. A zero duration gives
    // infinity, which fails the upper bound.
    if (kMinTempoBpm <= c && c <= kMaxTempoBpm) out.push_back(c);
  }
  return out;
}

bool is_bar_candidate_supported(double c, const BeatContext& ctx, double best_score) {
  const std::size_t lag = lag_for_tempo(ctx.frames_per_minute, c);
  // This must come before scoring, since lag_score divides by the lag and a very high tempo can
  // round to lag 0.
  if (!lag_inside(ctx.lags, lag)) return false;
  return lag_score(ctx.acf, lag, ctx.frames_per_minute) >= kBarSupport * best_score;
}

std::optional<std::size_t> first_supported_bar_candidate(std::span<const double> candidates,
                                                         const BeatContext& ctx,
                                                         double best_score) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (is_bar_candidate_supported(candidates[i], ctx, best_score)) return i;
  }
  return std::nullopt;
}

double bar_candidate_key(double v, double beat_tempo) {
  // With beat_tempo 120, a candidate of 60 is one octave away, so its prior is halved.
  return tempo_prior(round_half_away(v)) / (1.0 + std::fabs(std::log2(v / beat_tempo)));
}

std::optional<double> pick_bar_candidate(std::span<const double> candidates,
                                         const BeatContext& ctx, double best_score,
                                         double beat_tempo) {
  const std::optional<std::size_t> first =
      first_supported_bar_candidate(candidates, ctx, best_score);
  if (!first) return std::nullopt;
  double chosen = candidates[*first];
  for (std::size_t i = *first + 1; i < candidates.size(); ++i) {
    const double c = candidates[i];
    if (!is_bar_candidate_supported(c, ctx, best_score)) continue;
    // On equal keys the faster tempo wins.
    if (bar_candidate_key(c, beat_tempo) >= bar_candidate_key(chosen, beat_tempo)) chosen = c;
  }
  return chosen;
}

}  // namespace tolvy::analysis
