// The only file that knows which FFT library is in use: FFTW's single
// precision real-input transform, planned without measuring (FFTW_ESTIMATE)
// so a plan is the same on every run. FFTW's planner is not thread-safe, so
// making and destroying plans is serialised; executing distinct plans is not.
#include "analysis/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace tolvy::analysis {

static_assert(sizeof(fftwf_complex) == sizeof(std::complex<float>), "FFTW's complex must be two floats");

struct FftState {
  fftwf_plan plan = nullptr;
  float* in = nullptr;          // the plan's own, aligned buffers
  fftwf_complex* out = nullptr;
};

namespace {

std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

void free_state(FftState* state) {
  if (state == nullptr) return;
  {
    std::lock_guard lock(planner_mutex());
    if (state->plan != nullptr) fftwf_destroy_plan(state->plan);
  }
  fftwf_free(state->in);
  fftwf_free(state->out);
  delete state;
}

}  // namespace

std::optional<FftPlan> make_fft_plan(std::size_t size) {
  if (size == 0 || size % 2 != 0 || size > static_cast<std::size_t>(1) << 30) return std::nullopt;
  FftPlan plan;
  plan.size = size;
  plan.state = {new FftState{}, &free_state};
  FftState& s = *plan.state;
  s.in = fftwf_alloc_real(size);
  s.out = fftwf_alloc_complex(size / 2 + 1);
  if (s.in == nullptr || s.out == nullptr) return std::nullopt;
  {
    std::lock_guard lock(planner_mutex());
    s.plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), s.in, s.out, FFTW_ESTIMATE);
  }
  if (s.plan == nullptr) return std::nullopt;
  return plan;
}

// The plan always runs on its own aligned buffers, so every frame takes the
// same code path and rounds the same way.
std::span<float> fft_input(FftPlan& plan) {
  if (!plan.state) return {};
  return {plan.state->in, plan.size};
}

std::span<const std::complex<float>> fft_execute(FftPlan& plan) {
  if (!plan.state) return {};
  FftState& s = *plan.state;
  fftwf_execute(s.plan);
  return {reinterpret_cast<const std::complex<float>*>(s.out), plan.size / 2 + 1};
}

}  // namespace tolvy::analysis
