/*
 * Estimates a loop's tempo in two passes over at most its first 30 seconds. The first pass builds
 * a peak envelope and the overall peak, and a signal without clear attacks ends there. The second
 * scales by that peak, cuts overlapping frames, transforms them and feeds the onset curve, whose
 * autocorrelation yields a beat lag. That lag becomes a tempo, which the ratio, three-against-two
 * and whole-bar steps may replace before the final range check. The working lists live in the
 * scratch, so one scratch serves one call at a time.
 */
#include "analysis/tempo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/autocorrelation.h"
#include "analysis/bar_candidates.h"
#include "analysis/beat_period.h"
#include "analysis/envelope.h"
#include "analysis/fft.h"
#include "analysis/novelty.h"
#include "analysis/numeric.h"
#include "analysis/spectrum.h"
#include "analysis/tempo_candidates.h"

namespace tolvy::analysis {

namespace {

// Only this much audio from the start is looked at, bounding the cost per file.
constexpr double kAnalysisSeconds = 30.0;
// Envelope blocks per second, so one block lasts about 5.8 ms.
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
  // 44100 / 172 is 256.4, giving 256. A rate of 80 rounds to 0 and is lifted to 1, because a hop
  // of 0 would keep the block loop from ever advancing.
  return std::max<std::size_t>(1, to_count(hop));
}

bool has_transients(std::span<const double> envelope) {
  if (envelope.size() < kMinimumCurveLength) return false;
  double peak = 0.0;
  for (double v : envelope) peak = max_ignoring_nan(peak, v);
  // Also keeps the divisions by peak below away from zero.
  if (peak <= kEnvelopeSilenceFloor) return false;
  std::size_t rises = 0;
  for (std::size_t i = 1; i < envelope.size(); ++i) {
    // Falls and NaN differences become 0 and do not count. With a peak of 0.5, a step from 0.10 to
    // 0.15 is a rise of 0.1 and does.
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
  // Snapping matters at the edges of the range: 200.3 becomes 200 and passes, while 200.4 stays
  // and is rejected. Inside it, 120.4 is not snapped but still comes out as 120. NaN fails the
  // range test.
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
  const MonoReader whole = [&](std::uint64_t count, const std::function<void(std::span<const float>)>& visit) {
    visit(samples.first(static_cast<std::size_t>(std::min<std::uint64_t>(count, samples.size()))));
    return true;
  };
  return estimate_tempo_streamed(whole, samples.size(), sample_rate, duration_secs, scratch);
}

std::optional<double> estimate_tempo_streamed(const MonoReader& read, std::uint64_t total, std::uint32_t sample_rate,
                                              double duration_secs, TempoScratch& scratch) {
  if (sample_rate == 0 || total < sample_rate) return std::nullopt;
  const std::uint64_t window_len =
      std::min<std::uint64_t>(total, to_count(kAnalysisSeconds * static_cast<double>(sample_rate)));

  // A loop has attacks; a drone or a swell is not worth a spectrum. The
  // envelope's blocks and the window's peak are maxima, which do not depend
  // on how the window arrives.
  const std::size_t hop = envelope_hop(sample_rate);
  std::vector<double>& env = scratch.envelope;
  env.clear();
  float peak = 0.0f;
  float block_peak = 0.0f;
  std::size_t filled = 0;
  auto close_block = [&] {
    env.push_back(static_cast<double>(block_peak));
    if (block_peak > peak) peak = block_peak;
    block_peak = 0.0f;
    filled = 0;
  };
  const bool read_levels = read(window_len, [&](std::span<const float> x) {
    for (std::size_t i = 0; i < x.size();) {
      // A block may span several visits, as filled and block_peak carry over: with a hop of 279
      // and visits of 200 samples, the first block takes 200 and then 79.
      const std::size_t take = std::min(hop - filled, x.size() - i);
      const float m = peak_abs_f32(x.subspan(i, take));
      if (m > block_peak) block_peak = m;
      filled += take;
      i += take;
      if (filled == hop) close_block();
    }
  });
  if (!read_levels) return std::nullopt;
  // The last block may be shorter than a hop; a full one was closed already and left filled at 0.
  if (filled != 0) close_block();
  if (!has_transients(env)) return std::nullopt;

  // The spectrum frame by frame: samples scaled to full range when audible,
  // windowed and transformed as soon as a frame is complete, each frame
  // handed straight to the onset curve.
  const bool scale = peak > kSampleNormalisationFloor;
  SpectrumScratch& spectrum = scratch.spectrum;
  if (!prepare_spectrum(spectrum, kSpectrumSize)) return std::nullopt;
  constexpr std::size_t kBins = kSpectrumSize / 2 + 1;
  onset_begin(scratch.novelty, kBins, kLogFluxNeighbourhood);
  std::vector<float>& pending = scratch.pending;
  if (pending.size() < kSpectrumSize) pending.resize(kSpectrumSize);
  std::size_t have = 0;
  // Taken after prepare_spectrum, which may have replaced the plan.
  const std::span<float> input = fft_input(*spectrum.plan);
  const bool read_frames = read(window_len, [&](std::span<const float> x) {
    for (std::size_t i = 0; i < x.size();) {
      const std::size_t take = std::min(kSpectrumSize - have, x.size() - i);
      float* const dst = pending.data() + have;
      if (scale) {
        for (std::size_t t = 0; t < take; ++t) dst[t] = x[i + t] / peak;
      } else {
        std::copy(x.data() + i, x.data() + i + take, dst);
      }
      have += take;
      i += take;
      if (have == kSpectrumSize) {
        apply_window(pending.data(), spectrum.window.data(), input.data(), kSpectrumSize);
        magnitudes(fft_execute(*spectrum.plan).data(), onset_slot(scratch.novelty), kBins);
        onset_push(scratch.novelty);
        // The last 1536 samples move to the front, so the next frame needs 512 new ones. Samples
        // short of a full frame at the end of the window are dropped: 48000 samples give 90
        // frames.
        std::copy(pending.begin() + kSpectrumHop, pending.begin() + kSpectrumSize, pending.begin());
        have = kSpectrumSize - kSpectrumHop;
      }
    }
  });
  if (!read_frames) return std::nullopt;
  if (!onset_finish(scratch.novelty, sample_rate)) return std::nullopt;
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
  // The lag counts curve steps per beat, so frames per minute divided by it is beats per minute;
  // the offset refines it between whole lags. At 5625 frames per minute, a lag of 45 with no
  // offset gives 125.
  const double raw = fpm / (static_cast<double>(lag) + parabolic_offset(acf, lag));
  double tempo = correct_three_against_two(pick_ratio_candidate(raw, ctx), ctx);

  // A duration of 0, below 0 or NaN skips the whole-bar check, and the tempo so far stands, as it
  // does when no bar candidate is picked.
  if (duration_secs > 0.0) {
    const std::vector<double> bars = bar_length_candidates(duration_secs);
    const double best_score = best_lag_score(ctx);
    if (auto whole_bars = pick_bar_candidate(bars, ctx, best_score, tempo)) tempo = *whole_bars;
  }
  return finish_tempo(tempo);
}

}  // namespace tolvy::analysis
