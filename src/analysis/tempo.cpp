#include "analysis/tempo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/autocorrelation.h"
#include "analysis/bar_candidates.h"
#include "analysis/beat_period.h"
#include "analysis/envelope.h"
#include "analysis/novelty.h"
#include "analysis/numeric.h"
#include "analysis/spectrum.h"
#include "analysis/tempo_candidates.h"

namespace tolvy::analysis {

namespace {

// Only this much audio from the start is looked at, bounding the cost per file.
constexpr double kAnalysisSeconds = 30.0;
constexpr double kEnvelopeHopDivisor = 172.0;
constexpr double kEnvelopeSilenceFloor = 1e-12;
// A normalised envelope rise or onset value must exceed this to count...
constexpr double kRiseThreshold = 0.08;
// ...and more than this many must.
constexpr std::size_t kMaxIgnoredRises = 2;
constexpr std::size_t kMinimumCurveLength = 8;
// Samples are scaled to full range only when their peak is above this.
constexpr float kSampleNormalisationFloor = 1e-9f;
constexpr std::size_t kSpectrumSize = 2048;
constexpr std::size_t kSpectrumHop = 512;
constexpr std::size_t kLogFluxNeighbourhood = 4;
// A tempo this close to a whole number is taken as that number.
constexpr double kSnapDistance = 0.35;

}  // namespace

std::size_t envelope_hop(std::uint32_t sample_rate) {
  const double hop = round_half_away(static_cast<double>(sample_rate) / kEnvelopeHopDivisor);
  return std::max<std::size_t>(1, to_count(hop));
}

bool has_transients(std::span<const double> envelope) {
  if (envelope.size() < kMinimumCurveLength) return false;
  double peak = 0.0;
  for (double v : envelope) peak = max_ignoring_nan(peak, v);
  if (peak <= kEnvelopeSilenceFloor) return false;
  std::size_t rises = 0;
  for (std::size_t i = 1; i < envelope.size(); ++i) {
    const double rise = max_ignoring_nan(envelope[i] / peak - envelope[i - 1] / peak, 0.0);
    if (rise > kRiseThreshold) ++rises;
  }
  return rises > kMaxIgnoredRises;
}

bool has_onsets(std::span<const double> onsets) {
  if (onsets.size() < kMinimumCurveLength) return false;
  const auto strong = std::count_if(onsets.begin(), onsets.end(),
                                    [](double v) { return v > kRiseThreshold; });
  return static_cast<std::size_t>(strong) > kMaxIgnoredRises;
}

std::optional<double> finish_tempo(double tempo) {
  const double whole = round_half_away(tempo);
  if (std::fabs(tempo - whole) < kSnapDistance) tempo = whole;
  if (!(kMinTempoBpm <= tempo && tempo <= kMaxTempoBpm)) return std::nullopt;
  return round_half_away(tempo);
}

std::optional<double> estimate_tempo(std::span<const float> samples, std::uint32_t sample_rate,
                                     double duration_secs) {
  TempoScratch scratch;
  return estimate_tempo(samples, sample_rate, duration_secs, scratch);
}

std::optional<double> estimate_tempo(std::span<const float> samples, std::uint32_t sample_rate,
                                     double duration_secs, TempoScratch& scratch) {
  if (sample_rate == 0 || samples.size() < sample_rate) return std::nullopt;
  const std::size_t window_len =
      std::min(samples.size(), to_count(kAnalysisSeconds * static_cast<double>(sample_rate)));
  const std::span<const float> window = samples.first(window_len);

  // A loop has attacks; a drone or a swell is not worth a spectrum.
  peak_envelope(window, envelope_hop(sample_rate), scratch.envelope);
  if (!has_transients(scratch.envelope)) return std::nullopt;

  const float peak = peak_abs_f32(window);
  std::span<const float> x = window;
  if (peak > kSampleNormalisationFloor) {
    normalize_by_peak(window, peak, scratch.scaled);
    x = scratch.scaled;
  }

  stft_magnitudes(x, kSpectrumSize, kSpectrumHop, scratch.spectrum);
  if (!onset_curve(scratch.spectrum.frames, kLogFluxNeighbourhood, sample_rate, scratch.novelty)) {
    return std::nullopt;
  }
  const std::vector<float>& combined = scratch.novelty.onset;
  if (combined.empty()) return std::nullopt;
  std::vector<double>& onsets = scratch.onsets;
  onsets.assign(combined.begin(), combined.end());
  if (!has_onsets(onsets)) return std::nullopt;

  const double fpm = frames_per_minute(sample_rate);
  const std::optional<LagRange> lags = lag_range(fpm, onsets.size());
  if (!lags) return std::nullopt;
  normalized_autocorrelation(onsets, lags->min_lag, lags->acf_end, scratch.acf, scratch.acf_energies);
  const std::vector<double>& acf = scratch.acf;
  if (!is_periodic(acf, *lags)) return std::nullopt;
  const BeatContext ctx{acf, *lags, fpm};

  const std::size_t lag = best_lag(ctx);
  const double raw = fpm / (static_cast<double>(lag) + parabolic_offset(acf, lag));
  double tempo = correct_three_against_two(pick_ratio_candidate(raw, ctx), ctx);

  if (duration_secs > 0.0) {
    const std::vector<double> bars = bar_length_candidates(duration_secs);
    const double best_score = best_lag_score(ctx);
    if (auto whole_bars = pick_bar_candidate(bars, ctx, best_score, tempo)) tempo = *whole_bars;
  }
  return finish_tempo(tempo);
}

}  // namespace tolvy::analysis
