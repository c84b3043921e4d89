// Whole-signal forms of the tempo estimation's steps: the peak envelope, the
// peak normalisation, the short-time spectrum, the FFT of one frame, the onset
// curve of frames held whole and the autocorrelation into a fresh list. The
// estimation itself works block by block in its own scratch (tempo.h); tests
// build each step's input in memory and check the step on its own with these.
// Pure functions, safe from any thread; a scratch belongs to one thread.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/fft.h"
#include "analysis/novelty.h"
#include "analysis/spectrum.h"
#include "util/result.h"

namespace tolvy::test {

// One value per consecutive block of `hop` samples (the last block may be
// shorter): the block's largest |x| as f64, from 0.0, NaN samples ignored.
// A hop of 0 gives an empty envelope.
std::vector<double> peak_envelope(std::span<const float> samples, std::size_t hop);
// The same into `env`, reusing its storage.
void peak_envelope(std::span<const float> samples, std::size_t hop, std::vector<double>& env);

// Every sample divided by `peak` in f32.
std::vector<float> normalize_by_peak(std::span<const float> samples, float peak);
// The same into `out`, reusing its storage.
void normalize_by_peak(std::span<const float> samples, float peak, std::vector<float>& out);

// Frames j = 0 .. floor((count - size) / hop) of samples [hop j, hop j + size),
// windowed, transformed (unnormalised) and reduced to sqrt(re^2 + im^2) of
// bins 0 .. size/2 in f32. No frames when there are fewer than `size`
// samples, or when size is odd or below 2, or hop is 0.
analysis::MagnitudeFrames stft_magnitudes(std::span<const float> samples, std::size_t size, std::size_t hop);
// The same frames, bit for bit, written into scratch.frames (count 0 when
// there are none), reusing the scratch's plan and buffers.
void stft_magnitudes(std::span<const float> samples, std::size_t size, std::size_t hop,
                     analysis::SpectrumScratch& scratch);

// Writes bins 0 .. size/2 of the unnormalised forward transform. Refuses
// (false, nothing written) unless `frame` holds plan.size samples and `bins`
// plan.size / 2 + 1.
bool fft_forward(analysis::FftPlan& plan, std::span<const float> frame, std::span<std::complex<float>> bins);

// analysis::normalized_autocorrelation into a fresh list.
std::vector<double> normalized_autocorrelation(std::span<const double> curve, std::size_t min_lag,
                                               std::size_t end_lag);

// The onset curve of flat frames handed to the estimation's frame-by-frame
// curve (onset_begin .. onset_finish), in scratch.onset; false when it
// refuses (a sample rate of 0, frames with no bins).
bool onset_curve(const analysis::FlatFrames& frames, std::size_t neighbourhood, std::uint32_t sample_rate,
                 analysis::NoveltyScratch& scratch);

// The three fluxes of frames held whole, as the onset curve computes them
// (onset_begin .. onset_finish; see novelty.h), for checking each against
// its definition. Refuse ragged frames and, as the onset curve does, frames
// with no bins ("Empty magnitude frames") and a sample rate of 0.
Result<std::vector<float>> log_spectral_flux(const analysis::MagnitudeFrames& frames, std::size_t neighbourhood);
Result<std::vector<float>> energy_flux(const analysis::MagnitudeFrames& frames);
Result<std::vector<float>> hfc_flux(const analysis::MagnitudeFrames& frames, std::uint32_t sample_rate);

// The onset curve of three fluxes, written plainly from its definition: the
// weighted sum over the shortest common length, normalised (normalize_by_max),
// the mean of values i-8 .. i+8 (clipped) removed and negatives set to 0, then
// when there are more than two values each replaced by the mean of the
// unsmoothed i-2 .. i+2, and normalised again. Empty when any input is empty.
std::vector<float> combine_novelty(std::span<const float> log, std::span<const float> energy,
                                   std::span<const float> hfc);

// The values as f64.
std::vector<double> widen_to_f64(std::span<const float> values);

}  // namespace tolvy::test
