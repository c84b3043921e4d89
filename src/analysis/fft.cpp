// The only file that knows which FFT library is in use (KissFFT, float build).
#include "analysis/fft.h"

#include <kiss_fftr.h>

#include <cstdlib>

namespace tolvy::analysis {

static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>),
              "KissFFT must be built with float scalars");

struct FftState {
  kiss_fftr_cfg cfg;
};

namespace {

void free_state(FftState* state) {
  if (state == nullptr) return;
  kiss_fftr_free(state->cfg);
  delete state;
}

}  // namespace

std::optional<FftPlan> make_fft_plan(std::size_t size) {
  if (size == 0 || size % 2 != 0 || size > static_cast<std::size_t>(1) << 30) return std::nullopt;
  kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
  if (cfg == nullptr) return std::nullopt;
  FftPlan plan;
  plan.size = size;
  plan.state = {new FftState{cfg}, &free_state};
  return plan;
}

bool fft_forward(FftPlan& plan, std::span<const float> frame,
                 std::span<std::complex<float>> bins) {
  if (!plan.state || frame.size() != plan.size || bins.size() != plan.size / 2 + 1) return false;
  // std::complex<float> is laid out as two floats, as kiss_fft_cpx is.
  kiss_fftr(plan.state->cfg, frame.data(), reinterpret_cast<kiss_fft_cpx*>(bins.data()));
  return true;
}

}  // namespace tolvy::analysis
