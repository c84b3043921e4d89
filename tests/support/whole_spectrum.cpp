/*
 * Takes samples held whole through peak envelope, normalisation, magnitude frames, onset curve and
 * autocorrelation, each step callable on its own. Most functions drive the analysis primitives in
 * the order those need, and the forms returning a fresh vector mostly forward to ones that fill a
 * caller's buffer. The three flux functions share flux_of, which replays frames through
 * onset_begin, onset_slot, onset_push and onset_finish, then takes one list from the scratch.
 * combine_novelty instead computes the curve directly from three flux lists, sharing only
 * constants and small helpers with the analysis code.
 */
#include "support/whole_spectrum.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

#include "analysis/autocorrelation.h"
#include "analysis/envelope.h"
#include "analysis/lanes.h"
#include "analysis/numeric.h"

namespace tolvy::test {

namespace lanes = analysis::lanes;

std::vector<double> peak_envelope(std::span<const float> samples, std::size_t hop) {
  std::vector<double> env;
  peak_envelope(samples, hop, env);
  return env;
}

void peak_envelope(std::span<const float> samples, std::size_t hop, std::vector<double>& env) {
  env.clear();
  // A hop of 0 would divide by zero below and leave the loop stuck at its first block.
  if (hop == 0) return;
  // The extra slot covers a short last block: 10 samples at hop 4 reserve 10 / 4 + 1 = 3, for
  // blocks of 4, 4 and 2.
  env.reserve(samples.size() / hop + 1);
  for (std::size_t start = 0; start < samples.size(); start += hop) {
    const std::size_t len = std::min(hop, samples.size() - start);
    // Widening to f64 is exact and keeps the order, so the block's f32
    // maximum widened once is the maximum of the widened values.
    env.push_back(static_cast<double>(analysis::peak_abs_f32(samples.subspan(start, len))));
  }
}

std::vector<float> normalize_by_peak(std::span<const float> samples, float peak) {
  std::vector<float> out;
  normalize_by_peak(samples, peak, out);
  return out;
}

void normalize_by_peak(std::span<const float> samples, float peak, std::vector<float>& out) {
  out.resize(samples.size());
  const float* const x = samples.data();
  float* const y = out.data();
  const std::size_t n = samples.size();
  std::size_t i = 0;
  // Four samples at a time, with the rest left to the scalar loop: of 10 samples, 0 to 7 go here
  // and 8 and 9 below. Both loops divide by the peak, since multiplying by a reciprocal could
  // round differently.
  for (; i + 4 <= n; i += 4) lanes::store(y + i, lanes::load(x + i) / lanes::splat(peak));
  for (; i < n; ++i) y[i] = x[i] / peak;
}

void stft_magnitudes(std::span<const float> samples, std::size_t size, std::size_t hop,
                     analysis::SpectrumScratch& scratch) {
  analysis::FlatFrames& frames = scratch.frames;
  // Emptied before the checks, so that a refusal doesn't leave an earlier call's frames showing.
  frames.count = 0;
  frames.bins = 0;
  // Requiring at least `size` samples also keeps the unsigned subtraction below from wrapping.
  if (size < 2 || size % 2 != 0 || hop == 0 || samples.size() < size) return;
  if (!analysis::prepare_spectrum(scratch, size)) return;

  // For example, 10 samples with size 4 and hop 3 give (10 - 4) / 3 + 1 = 3 frames, starting at 0,
  // 3 and 6.
  const std::size_t count = (samples.size() - size) / hop + 1;
  const std::size_t bins = size / 2 + 1;
  // The storage only grows, so it may be longer than this call's frames; readers must go by count
  // and bins, not by its size.
  if (frames.values.size() < count * bins) frames.values.resize(count * bins);
  frames.count = count;
  frames.bins = bins;
  const std::span<float> input = analysis::fft_input(*scratch.plan);
  assert(input.size() == size && scratch.window.size() == size);
  for (std::size_t j = 0; j < count; ++j) {
    analysis::apply_window(samples.data() + hop * j, scratch.window.data(), input.data(), size);
    const std::span<const std::complex<float>> spectrum = analysis::fft_execute(*scratch.plan);
    analysis::magnitudes(spectrum.data(), frames.values.data() + j * bins, bins);
  }
}

analysis::MagnitudeFrames stft_magnitudes(std::span<const float> samples, std::size_t size, std::size_t hop) {
  analysis::SpectrumScratch scratch;
  stft_magnitudes(samples, size, hop, scratch);
  const analysis::FlatFrames& flat = scratch.frames;
  analysis::MagnitudeFrames frames(flat.count);
  for (std::size_t j = 0; j < flat.count; ++j) frames[j].assign(flat.frame(j), flat.frame(j) + flat.bins);
  return frames;
}

bool fft_forward(analysis::FftPlan& plan, std::span<const float> frame, std::span<std::complex<float>> bins) {
  // The sizes are checked before the first copy because std::copy itself checks no bounds.
  if (!plan.state || frame.size() != plan.size || bins.size() != plan.size / 2 + 1) return false;
  std::copy(frame.begin(), frame.end(), analysis::fft_input(plan).begin());
  const std::span<const std::complex<float>> out = analysis::fft_execute(plan);
  std::copy(out.begin(), out.end(), bins.begin());
  return true;
}

std::vector<double> normalized_autocorrelation(std::span<const double> curve, std::size_t min_lag,
                                               std::size_t end_lag) {
  std::vector<double> acf;
  std::vector<double> energies;
  analysis::normalized_autocorrelation(curve, min_lag, end_lag, acf, energies);
  return acf;
}

bool onset_curve(const analysis::FlatFrames& frames, std::size_t neighbourhood, std::uint32_t sample_rate,
                 analysis::NoveltyScratch& scratch) {
  // Cleared first, so a refusal below doesn't leave a previous curve in the scratch.
  scratch.onset.clear();
  if (sample_rate == 0) return false;
  if (frames.count > 0 && frames.bins == 0) return false;
  analysis::onset_begin(scratch, frames.bins, neighbourhood);
  for (std::size_t j = 0; j < frames.count; ++j) {
    // The slot must be filled before onset_push takes the frame, and is asked for again each time.
    std::copy(frames.frame(j), frames.frame(j) + frames.bins, analysis::onset_slot(scratch));
    analysis::onset_push(scratch);
  }
  return analysis::onset_finish(scratch, sample_rate);
}

namespace {

// The fluxes of frames held whole after the onset curve's refusals; `which`
// picks one from the scratch.
Result<std::vector<float>> flux_of(const analysis::MagnitudeFrames& frames, std::size_t neighbourhood,
                                   std::uint32_t sample_rate,
                                   std::vector<float> analysis::NoveltyScratch::*which) {
  // No frames and an empty first frame both give 0 bins, which skips the length check and leaves
  // the verdict to onset_finish.
  const std::size_t bins = frames.empty() ? 0 : frames[0].size();
  for (std::size_t j = 1; j < frames.size() && bins != 0; ++j) {
    if (frames[j].size() != bins) {
      return err("Inconsistent frame lengths: frame 0 has " + std::to_string(bins) + " bins, frame " +
                 std::to_string(j) + " has " + std::to_string(frames[j].size()) + " bins");
    }
  }
  analysis::NoveltyScratch scratch;
  analysis::onset_begin(scratch, bins, neighbourhood);
  for (const auto& frame : frames) {
    std::copy_n(frame.begin(), bins, analysis::onset_slot(scratch));
    analysis::onset_push(scratch);
  }
  if (!analysis::onset_finish(scratch, sample_rate)) {
    // onset_finish reports only success or failure, so the message is chosen here; a rate of 0 is
    // named first even if the frames are empty too.
    return err(sample_rate == 0 ? "Sample rate must be > 0" : "Empty magnitude frames");
  }
  // A member of a local isn't moved implicitly on return; without std::move the list would be
  // copied.
  return std::move(scratch.*which);
}

// Mean of values[max(0, i - radius) .. min(len - 1, i + radius)], summed in f32.
float window_mean(std::span<const float> values, std::size_t i, std::size_t radius) {
  // Clips without letting the unsigned index wrap. `values` must not be empty, or size() - 1 would
  // wrap. With 5 values, i = 1 and radius 2, the range is 0 to 3 and the sum is divided by 4, not
  // 5.
  const std::size_t lo = i >= radius ? i - radius : 0;
  const std::size_t hi = std::min(values.size() - 1, i + radius);
  float sum = 0.0f;
  for (std::size_t k = lo; k <= hi; ++k) sum += values[k];
  return sum / static_cast<float>(hi - lo + 1);
}

}  // namespace

Result<std::vector<float>> log_spectral_flux(const analysis::MagnitudeFrames& frames, std::size_t neighbourhood) {
  // The caller gives no sample rate, so 1 is passed to get past the refusal of 0.
  return flux_of(frames, neighbourhood, 1, &analysis::NoveltyScratch::log_flux);
}

Result<std::vector<float>> energy_flux(const analysis::MagnitudeFrames& frames) {
  return flux_of(frames, 0, 1, &analysis::NoveltyScratch::energy);
}

Result<std::vector<float>> hfc_flux(const analysis::MagnitudeFrames& frames, std::uint32_t sample_rate) {
  return flux_of(frames, 0, sample_rate, &analysis::NoveltyScratch::hfc);
}

std::vector<float> combine_novelty(std::span<const float> log, std::span<const float> energy,
                                   std::span<const float> hfc) {
  // With an empty input m is 0, so the loops don't run and window_mean never sees an empty list.
  const std::size_t m = std::min({log.size(), energy.size(), hfc.size()});
  std::vector<float> v(m);
  for (std::size_t i = 0; i < m; ++i) {
    v[i] = analysis::kLogFluxWeight * log[i] + analysis::kEnergyFluxWeight * energy[i] +
           analysis::kHfcFluxWeight * hfc[i];
  }
  analysis::normalize_by_max(v);
  std::vector<float> s(m);
  for (std::size_t i = 0; i < m; ++i) {
    s[i] = analysis::max_ignoring_nan(v[i] - window_mean(v, i, analysis::kBaselineRadius), 0.0f);
  }
  if (m > 2) {
    // The means must read the unsmoothed values; working in place would feed already smoothed
    // neighbours into later ones.
    const std::vector<float> unsmoothed = s;
    for (std::size_t i = 0; i < m; ++i) s[i] = window_mean(unsmoothed, i, analysis::kSmoothingRadius);
  }
  // Removing the baseline and smoothing both change the largest value, so the earlier scaling no
  // longer holds.
  analysis::normalize_by_max(s);
  return s;
}

std::vector<double> widen_to_f64(std::span<const float> values) { return {values.begin(), values.end()}; }

}  // namespace tolvy::test
