// Peak envelope and peak normalisation of a mono signal: the cheap level views
// the tempo estimation takes before any spectrum is computed. Pure functions,
// safe to call from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tolvy::analysis {

// One value per consecutive block of `hop` samples (the last block may be
// shorter): the block's largest |x| as f64, from 0.0, NaN samples ignored.
// A hop of 0 gives an empty envelope.
std::vector<double> peak_envelope(std::span<const float> samples, std::size_t hop);
// The same into `env`, reusing its storage.
void peak_envelope(std::span<const float> samples, std::size_t hop, std::vector<double>& env);

// The largest |x| in f32, from 0.0, NaN samples ignored.
float peak_abs_f32(std::span<const float> samples);

// Every sample divided by `peak` in f32.
std::vector<float> normalize_by_peak(std::span<const float> samples, float peak);
// The same into `out`, reusing its storage.
void normalize_by_peak(std::span<const float> samples, float peak, std::vector<float>& out);

}  // namespace tolvy::analysis
