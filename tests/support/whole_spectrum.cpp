#include "support/whole_spectrum.h"

#include <algorithm>
#include <cassert>

#include "analysis/autocorrelation.h"
#include "analysis/envelope.h"
#include "analysis/lanes.h"

namespace tolvy::test {

namespace lanes = analysis::lanes;

std::vector<double> peak_envelope(std::span<const float> samples, std::size_t hop) {
  std::vector<double> env;
  peak_envelope(samples, hop, env);
  return env;
}

void peak_envelope(std::span<const float> samples, std::size_t hop, std::vector<double>& env) {
  env.clear();
  if (hop == 0) return;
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
  for (; i + 4 <= n; i += 4) lanes::store(y + i, lanes::load(x + i) / lanes::splat(peak));
  for (; i < n; ++i) y[i] = x[i] / peak;
}

void stft_magnitudes(std::span<const float> samples, std::size_t size, std::size_t hop,
                     analysis::SpectrumScratch& scratch) {
  analysis::FlatFrames& frames = scratch.frames;
  frames.count = 0;
  frames.bins = 0;
  if (size < 2 || size % 2 != 0 || hop == 0 || samples.size() < size) return;
  if (!analysis::prepare_spectrum(scratch, size)) return;

  const std::size_t count = (samples.size() - size) / hop + 1;
  const std::size_t bins = size / 2 + 1;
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
  scratch.onset.clear();
  if (sample_rate == 0) return false;
  if (frames.count > 0 && frames.bins == 0) return false;
  analysis::onset_begin(scratch, frames.bins, neighbourhood);
  for (std::size_t j = 0; j < frames.count; ++j) {
    std::copy(frames.frame(j), frames.frame(j) + frames.bins, analysis::onset_slot(scratch));
    analysis::onset_push(scratch);
  }
  return analysis::onset_finish(scratch, sample_rate);
}

std::vector<double> widen_to_f64(std::span<const float> values) { return {values.begin(), values.end()}; }

}  // namespace tolvy::test
