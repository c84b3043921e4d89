// Short-time magnitude spectrum of a mono signal: Hann-windowed frames, each
// transformed by the FFT and reduced to the magnitudes of its non-negative
// frequency bins. Pure functions, safe to call from any thread (each call
// makes its own FFT plan).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tolvy::analysis {

// One list of bin magnitudes per frame, in frame order.
using MagnitudeFrames = std::vector<std::vector<float>>;

// The symmetric Hann window of `size` points, w[i] = 0.5 (1 - cos(2 pi i /
// (size - 1))), computed in f32 with 2 pi as the f32 6.2831855. Sizes below 2
// give an empty window.
std::vector<float> hann_window(std::size_t size);

// Frames j = 0 .. floor((count - size) / hop) of samples [hop j, hop j + size),
// windowed, transformed (unnormalised) and reduced to sqrt(re^2 + im^2) of
// bins 0 .. size/2 in f32. No frames when there are fewer than `size`
// samples, or when size is odd or below 2, or hop is 0.
MagnitudeFrames stft_magnitudes(std::span<const float> samples, std::size_t size,
                                std::size_t hop);

}  // namespace tolvy::analysis
