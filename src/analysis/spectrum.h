// Short-time magnitude spectrum of a mono signal: Hann-windowed frames, each
// transformed by the FFT and reduced to the magnitudes of its non-negative
// frequency bins. Pure functions, safe to call from any thread; the scratch
// form keeps its plan and buffers for the next call and belongs to one thread.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "analysis/fft.h"

namespace tolvy::analysis {

// One list of bin magnitudes per frame, in frame order.
using MagnitudeFrames = std::vector<std::vector<float>>;

// Frames of equal length held one after another in one buffer.
struct FlatFrames {
  std::vector<float> values;  // count x bins values; may hold more capacity
  std::size_t count = 0;
  std::size_t bins = 0;

  const float* frame(std::size_t j) const { return values.data() + j * bins; }
};

// What one thread keeps between spectra: the plan and window of the last
// size, the frame buffers and the frames themselves.
struct SpectrumScratch {
  std::size_t size = 0;
  std::optional<FftPlan> plan;
  std::vector<float> window;
  FlatFrames frames;
};

// Makes the scratch's plan and window fit frames of `size` (kept when they
// already do); false when no plan can be made for that size.
bool prepare_spectrum(SpectrumScratch& scratch, std::size_t size);

// out[i] = x[i] w[i] in f32, for i < n.
void apply_window(const float* x, const float* w, float* out, std::size_t n);
// out[k] = sqrt(re^2 + im^2) of bins[k] in f32, for k < n.
void magnitudes(const std::complex<float>* bins, float* out, std::size_t n);

// The symmetric Hann window of `size` points, w[i] = 0.5 (1 - cos(2 pi i /
// (size - 1))), computed in f32 with 2 pi as the f32 6.2831855. Sizes below 2
// give an empty window.
std::vector<float> hann_window(std::size_t size);

}  // namespace tolvy::analysis
