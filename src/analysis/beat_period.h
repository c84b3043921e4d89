// Choice of the beat period from an onset autocorrelation: the lag range that
// covers the plausible tempos, a harmonic score per lag weighted by a
// log-normal tempo prior, the best lag and its parabolic refinement. Lags are
// counted in spectrum frames. Pure functions, safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tolvy::analysis {

// Spectrum frames per second per Hz of sample rate (1 / 512, the spectrum hop).
inline constexpr double kFramesPerSecondPerHz = 0.001953125;
// The plausible tempo range, both ends included.
inline constexpr double kMinTempoBpm = 60.0;
inline constexpr double kMaxTempoBpm = 200.0;
inline constexpr std::size_t kSmallestMinLag = 2;
// Below this peak correlation there is no periodicity.
inline constexpr double kPeakCorrelationThreshold = 0.25;
// Weights of lags L, 2L, 3L, 4L and the running sums of those weights.
inline constexpr std::array<double, 4> kHarmonicWeights{1.0, 0.5, 0.3333333333333333, 0.25};
inline constexpr std::array<double, 4> kHarmonicNorms{1.0, 1.5, 1.8333333333333333,
                                                      2.083333333333333};
// Correlation at the off-beat (1.5 L) counts against a lag with this weight.
inline constexpr double kOffBeatPenalty = 0.3;
inline constexpr double kPriorCentreBpm = 155.0;
inline constexpr double kPriorWidthOctaves = 0.85;
inline constexpr double kParabolaFloor = 1e-12;
inline constexpr double kRefinementClamp = 0.5;
// The score of a lag that cannot be scored: the most negative finite f64.
inline constexpr double kNoScore = -1.7976931348623157e308;

// The lags searched: tempos from kMaxTempoBpm (min_lag) to kMinTempoBpm
// (max_lag); the autocorrelation is computed up to acf_end.
struct LagRange {
  std::size_t min_lag = 0;
  std::size_t max_lag = 0;
  std::size_t acf_end = 0;
};

// An autocorrelation with the frame rate and lag range it was computed for.
struct BeatContext {
  std::span<const double> acf;
  LagRange lags;
  double frames_per_minute = 0.0;
};

// sample_rate x 0.001953125 x 60: spectrum frames per minute.
double frames_per_minute(std::uint32_t sample_rate);

// The lag range for a curve of `curve_length` values; none unless max_lag >
// min_lag + 2 and acf_end > max_lag (also none for fewer than 3 values).
std::optional<LagRange> lag_range(double frames_per_minute, std::size_t curve_length);

// round(frames_per_minute / bpm) as a count (0 for a NaN or negative quotient).
std::size_t lag_for_tempo(double frames_per_minute, double bpm);

// True when min_lag < lag < max_lag.
bool lag_inside(const LagRange& lags, std::size_t lag);

// exp(-0.5 z^2) with z = log2(bpm / 155) / 0.85.
double tempo_prior(double bpm);

// The prior-weighted harmonic score of lag L, less the off-beat penalty;
// kNoScore when L + 1 >= acf.size().
double lag_score(std::span<const double> acf, std::size_t lag, double frames_per_minute);

// True when the largest correlation over min_lag .. max_lag reaches 0.25.
bool is_periodic(std::span<const double> acf, const LagRange& lags);

// The lag in min_lag + 1 .. max_lag - 1 with the highest score (IEEE 754
// total order; a tie goes to the larger lag).
std::size_t best_lag(const BeatContext& ctx);

// max(highest score over min_lag + 1 .. max_lag - 1, 1e-6).
double best_lag_score(const BeatContext& ctx);

// The parabolic offset in -0.5 .. 0.5 of the correlation peak around `lag`
// (0 when the curvature is at most 1e-12 in size); lag - 1 and lag + 1 must
// lie inside acf.
double parabolic_offset(std::span<const double> acf, std::size_t lag);

}  // namespace tolvy::analysis
