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

MagnitudeFrames stft_magnitudes(std::span<const float> samples, std::size_t size,
                                std::size_t hop) {
  MagnitudeFrames frames;
  if (size < 2 || size % 2 != 0 || hop == 0 || samples.size() < size) return frames;
  auto plan = make_fft_plan(size);
  if (!plan) return frames;

  const std::size_t count = (samples.size() - size) / hop + 1;
  const std::size_t bins = size / 2 + 1;
  const std::vector<float> window = hann_window(size);
  // Every buffer is sized here; the frame loop below only writes into them.
  frames.assign(count, std::vector<float>(bins));
  std::vector<float> windowed(size);
  std::vector<std::complex<float>> spectrum(bins);

  for (std::size_t j = 0; j < count; ++j) {
    const float* x = samples.data() + hop * j;
    for (std::size_t i = 0; i < size; ++i) windowed[i] = x[i] * window[i];
    fft_forward(*plan, windowed, spectrum);
    // A plain pointer, so the compiler need not reload the vector's buffer
    // after every store.
    float* const out = frames[j].data();
    for (std::size_t k = 0; k < bins; ++k) {
      const float re = spectrum[k].real();
      const float im = spectrum[k].imag();
      out[k] = std::sqrt(re * re + im * im);
    }
  }
  return frames;
}

}  // namespace tolvy::analysis
