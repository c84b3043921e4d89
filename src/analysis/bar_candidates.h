// Loop-length candidates: the tempos at which a loop is a whole number of 4/4
// bars long, kept when the autocorrelation supports them, and the one of those
// closest in log-tempo to the beat estimate (weighted by the tempo prior).
// Pure functions, safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "analysis/beat_period.h"

namespace tolvy::analysis {

// Bar counts tried, in order.
inline constexpr std::array<double, 7> kBarCounts{0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0};
// Beats per bar x seconds per minute: a loop of b bars lasting d seconds
// plays at b x 240 / d BPM.
inline constexpr double kBeatSecondsPerBar = 240.0;
// A candidate's lag must score at least this share of the best lag score.
inline constexpr double kBarSupport = 0.45;

// The tempos bars x 240 / duration_secs for the bar counts in order, kept when
// 60 <= tempo <= 200.
std::vector<double> bar_length_candidates(double duration_secs);

// True when the candidate's lag lies strictly inside the lag range and its
// score reaches 0.45 x best_score.
bool is_bar_candidate_supported(double c, const BeatContext& ctx, double best_score);

// The index of the first supported candidate, or none.
std::optional<std::size_t> first_supported_bar_candidate(std::span<const double> candidates,
                                                         const BeatContext& ctx,
                                                         double best_score);

// tempo_prior(round(v)) / (1 + |log2(v / beat_tempo)|).
double bar_candidate_key(double v, double beat_tempo);

// Starting from the first supported candidate, each later supported one whose
// key is >= the current one's replaces it (a tie goes to the later); none when
// no candidate is supported.
std::optional<double> pick_bar_candidate(std::span<const double> candidates,
                                         const BeatContext& ctx, double best_score,
                                         double beat_tempo);

}  // namespace tolvy::analysis
