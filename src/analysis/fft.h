// The forward Fourier transform of real frames, behind one seam so the
// library doing the work can be swapped without touching the analysis. A plan
// holds scratch state: use one plan per thread; distinct plans are independent.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace tolvy::analysis {

struct FftState;

// A prepared transform for frames of one size.
struct FftPlan {
  std::size_t size = 0;
  std::unique_ptr<FftState, void (*)(FftState*)> state{nullptr, nullptr};
};

// Returns a plan for real frames of `size` samples; refuses (none) a size that
// is 0 or odd.
std::optional<FftPlan> make_fft_plan(std::size_t size);

// The plan's own input of plan.size samples (empty without a plan): a frame
// is written here and transformed by fft_execute.
std::span<float> fft_input(FftPlan& plan);
// Transforms what fft_input holds and returns bins 0 .. size/2 of the
// unnormalised forward transform X[k] = sum over n of x[n] e^(-2 pi i k n /
// size); valid until the plan's next use.
std::span<const std::complex<float>> fft_execute(FftPlan& plan);

}  // namespace tolvy::analysis
