#include "analysis/spectrum.h"

#include <cmath>
#include <complex>

#include "analysis/fft.h"

namespace tolvy::analysis {

namespace {

// 2 pi rounded to f32, as the window formula is defined with it.
constexpr float kTwoPiF32 = 6.2831855f;

}  // namespace

std::vector<float> hann_window(std::size_t size) {
  std::vector<float> w;
  if (size < 2) return w;
  w.resize(size);
  const auto last = static_cast<float>(size - 1);
  for (std::size_t i = 0; i < size; ++i) {
    const float phase = (static_cast<float>(i) * kTwoPiF32) / last;
    w[i] = 0.5f * (1.0f - std::cos(phase));
  }
  return w;
}

void stft_magnitudes(std::span<const float> samples, std::size_t size, std::size_t hop,
                     SpectrumScratch& scratch) {
  FlatFrames& frames = scratch.frames;
  frames.count = 0;
  frames.bins = 0;
  if (size < 2 || size % 2 != 0 || hop == 0 || samples.size() < size) return;
  if (scratch.size != size || !scratch.plan) {
    scratch.plan = make_fft_plan(size);
    scratch.size = scratch.plan ? size : 0;
    if (!scratch.plan) return;
    scratch.window = hann_window(size);
    scratch.windowed.assign(size, 0.0f);
    scratch.spectrum.assign(size / 2 + 1, {});
  }

  const std::size_t count = (samples.size() - size) / hop + 1;
  const std::size_t bins = size / 2 + 1;
  // Grown only, so the pages stay mapped from one file to the next.
  if (frames.values.size() < count * bins) frames.values.resize(count * bins);
  frames.count = count;
  frames.bins = bins;
  const float* const window = scratch.window.data();
  float* const windowed = scratch.windowed.data();
  const std::complex<float>* const spectrum = scratch.spectrum.data();

  for (std::size_t j = 0; j < count; ++j) {
    const float* x = samples.data() + hop * j;
    for (std::size_t i = 0; i < size; ++i) windowed[i] = x[i] * window[i];
    fft_forward(*scratch.plan, scratch.windowed, scratch.spectrum);
    float* const out = frames.values.data() + j * bins;
    for (std::size_t k = 0; k < bins; ++k) {
      const float re = spectrum[k].real();
      const float im = spectrum[k].imag();
      out[k] = std::sqrt(re * re + im * im);
    }
  }
}

MagnitudeFrames stft_magnitudes(std::span<const float> samples, std::size_t size,
                                std::size_t hop) {
  SpectrumScratch scratch;
  stft_magnitudes(samples, size, hop, scratch);
  const FlatFrames& flat = scratch.frames;
  MagnitudeFrames frames(flat.count);
  for (std::size_t j = 0; j < flat.count; ++j) frames[j].assign(flat.frame(j), flat.frame(j) + flat.bins);
  return frames;
}

}  // namespace tolvy::analysis
