// Octave, fifth and three-against-two corrections of a raw beat tempo: the
// tempo is compared with its multiples by the score of their lags, and a
// strong correlation at two thirds of the beat lag lifts it by 3:2. Pure
// functions over one autocorrelation, safe to call from any thread.
#pragma once

#include <array>
#include <optional>

#include "analysis/beat_period.h"

namespace tolvy::analysis {

// Multiples of the raw tempo considered, in the order they are tried.
inline constexpr std::array<double, 5> kTempoRatios{0.5, 1.0, 1.5, 2.0, 3.0};
// The correlation at 2/3 of the lag must reach this share of the lag's own.
inline constexpr double kThreeTwoCorrelationRatio = 0.82;

// The score of tempo c as a candidate (`lag_score` of its lag); none unless
// 60 <= c <= 200 and its lag lies strictly inside the lag range.
std::optional<double> score_tempo_candidate(double c, const BeatContext& ctx);

// The candidate r x raw (r in kTempoRatios) with the highest score (IEEE 754
// total order; a tie goes to the later ratio); raw itself when none qualifies.
double pick_ratio_candidate(double raw, const BeatContext& ctx);

// The tempo refined at 2/3 of its lag when 1.5 x tempo <= 200 and the
// correlation there is strong enough (>= 0.25 and >= 0.82 of the correlation
// at the tempo's own lag); otherwise the tempo unchanged.
double correct_three_against_two(double tempo, const BeatContext& ctx);

}  // namespace tolvy::analysis
