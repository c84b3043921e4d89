// Onset-strength (novelty) curves from a magnitude spectrogram: three spectral
// flux measures and their weighted, baseline-removed, smoothed combination.
// Every curve has one value per pair of consecutive frames. Pure functions,
// safe to call from any thread; a NoveltyScratch belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/spectrum.h"
#include "util/result.h"

namespace tolvy::analysis {

// Weights of the log, energy and high-frequency-content fluxes in the onset curve.
inline constexpr float kLogFluxWeight = 0.5f;
inline constexpr float kEnergyFluxWeight = 0.3f;
inline constexpr float kHfcFluxWeight = 0.2f;
// A curve is divided by its maximum only when that maximum is above this.
inline constexpr float kCurveNormalisationFloor = 1e-10f;
// Half-widths of the baseline (local mean) and smoothing windows.
inline constexpr std::size_t kBaselineRadius = 8;
inline constexpr std::size_t kSmoothingRadius = 2;

// Divides every value by the curve's maximum (from 0.0, NaN ignored) when that
// maximum is above kCurveNormalisationFloor; otherwise leaves the curve as is.
void normalize_by_max(std::span<float> curve);

// Positive rise of ln(1 + |X|) over the maximum of the previous frame within
// +-neighbourhood bins, as the root of the summed squares per frame pair;
// normalised by its maximum. Refuses empty or ragged frames.
Result<std::vector<float>> log_spectral_flux(const MagnitudeFrames& frames,
                                             std::size_t neighbourhood);

// Positive rise of the frame energy (sum of X^2); normalised by its maximum.
// Refuses empty or ragged frames.
Result<std::vector<float>> energy_flux(const MagnitudeFrames& frames);

// Positive rise of the high-frequency content (sum of k X[k]^2); normalised by
// its maximum. Refuses a sample rate of 0 and empty or ragged frames.
Result<std::vector<float>> hfc_flux(const MagnitudeFrames& frames, std::uint32_t sample_rate);

// The weighted onset curve over the shortest common length, normalised, with
// the local mean removed, smoothed (more than two values) and normalised
// again. Empty when any input is empty.
std::vector<float> combine_novelty(std::span<const float> log, std::span<const float> energy,
                                   std::span<const float> hfc);

// What one thread keeps between onset curves.
struct NoveltyScratch {
  std::vector<float> log_flux;
  std::vector<float> energy;
  std::vector<float> hfc;
  std::vector<float> sums, contents;  // per-frame energy and high-frequency content
  std::vector<float> previous, current;  // log flux, one padded frame each
  std::vector<float> rises;              // log flux, squared rises of a group of frames
  std::vector<float> zeros;              // one frame of zeros
  std::vector<float> combined;
  std::vector<float> unsmoothed;
  std::vector<float> onset;  // the result of onset_finish
  // The frames handed over one at a time (onset_begin .. onset_finish).
  std::size_t bins = 0;
  std::size_t radius = 0;
  std::size_t frames = 0;
  std::size_t pending_frames = 0;  // in `group`, waiting for their sums
  std::size_t pending_rises = 0;   // in `rises`, waiting for their roots
  std::vector<float> group;        // up to four frames
};

// The onset curve of frames handed over one at a time, holding four frames
// at most: onset_begin, then per frame its bins written at onset_slot and
// onset_push, then onset_finish, which leaves the curve in scratch.onset,
// bit for bit as log_spectral_flux, energy_flux, hfc_flux and
// combine_novelty give it, and answers false when a flux refuses (a sample
// rate of 0) or frames had no bins (refused like empty magnitude frames).
void onset_begin(NoveltyScratch& scratch, std::size_t bins, std::size_t neighbourhood);
float* onset_slot(NoveltyScratch& scratch);
void onset_push(NoveltyScratch& scratch);
bool onset_finish(NoveltyScratch& scratch, std::uint32_t sample_rate);

}  // namespace tolvy::analysis
