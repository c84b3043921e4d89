// The peak of a block of a mono signal: the cheap level view the tempo
// estimation takes of each block of its envelope before any spectrum is
// computed. Pure, safe to call from any thread.
#pragma once

#include <span>

namespace tolvy::analysis {

// The largest |x| in f32, from 0.0, NaN samples ignored.
float peak_abs_f32(std::span<const float> samples);

}  // namespace tolvy::analysis
