/*
 * Turns samples into windowed FFT input and FFT output into magnitudes. prepare_spectrum readies a
 * plan and its matching window; each frame then passes through apply_window, the transform and
 * magnitudes. The vector loops take four values per step and finish the rest one at a time.
 */
#include "analysis/spectrum.h"

#include <cassert>
#include <cmath>
#include <complex>

#include "analysis/fft.h"
#include "analysis/lanes.h"

namespace tolvy::analysis {

namespace {

// 2 pi rounded to f32, as the window formula is defined with it.
constexpr float kTwoPiF32 = 6.2831855f;

}  // namespace

void apply_window(const float* x, const float* w, float* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) lanes::store(out + i, lanes::load(x + i) * lanes::load(w + i));
  for (; i < n; ++i) out[i] = x[i] * w[i];
}

void magnitudes(const std::complex<float>* bins, float* out, std::size_t n) {
  const float* const v = reinterpret_cast<const float*>(bins);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const lanes::f4 a = lanes::load(v + 2 * k);      // re, im of bins k, k + 1
    const lanes::f4 b = lanes::load(v + 2 * k + 4);  // and of k + 2, k + 3
    // Bins lie in memory as re, im pairs, so the shuffles gather four real parts and four
    // imaginary parts.
    const lanes::f4 re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    const lanes::f4 im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    lanes::store(out + k, lanes::sqrt(re * re + im * im));
  }
  for (; k < n; ++k) {
    const float re = bins[k].real();
    const float im = bins[k].imag();
    out[k] = std::sqrt(re * re + im * im);
  }
}

std::vector<float> hann_window(std::size_t size) {
  std::vector<float> w;
  // A single point would make last 0 and the phase 0 / 0.
  if (size < 2) return w;
  w.resize(size);
  const auto last = static_cast<float>(size - 1);
  for (std::size_t i = 0; i < size; ++i) {
    const float phase = (static_cast<float>(i) * kTwoPiF32) / last;
    w[i] = 0.5f * (1.0f - std::cos(phase));
  }
  return w;
}

bool prepare_spectrum(SpectrumScratch& scratch, std::size_t size) {
  if (scratch.size != size || !scratch.plan) {
    scratch.plan = make_fft_plan(size);
    // After a failure the size is 0 and the plan empty, so the next call tries again.
    scratch.size = scratch.plan ? size : 0;
    if (!scratch.plan) return false;
    scratch.window = hann_window(size);
  }
  return true;
}

}  // namespace tolvy::analysis
