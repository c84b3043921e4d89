// The onset-strength (novelty) curve of a magnitude spectrogram handed over
// frame by frame: three spectral flux measures and their weighted,
// baseline-removed, smoothed combination. Every curve has one value per pair
// of consecutive frames. Safe from any thread; a NoveltyScratch belongs to
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/spectrum.h"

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
// onset_push, then onset_finish, which leaves the curve in scratch.onset and
// answers false for a sample rate of 0 or frames with no bins. The fluxes it
// combines stay in scratch.log_flux, .energy and .hfc: the positive rise of
// ln(1 + max(X, 0)) over the maximum of the previous frame within
// +-neighbourhood bins, as the root of the summed squares per frame pair; the
// positive rise of the frame energy (sum of X^2); and of the high-frequency
// content (sum of k X^2); each normalised by its maximum. The onset curve
// weighs them over the shortest common length, is normalised, has the local
// mean removed, is smoothed (more than two values) and normalised again.
void onset_begin(NoveltyScratch& scratch, std::size_t bins, std::size_t neighbourhood);
float* onset_slot(NoveltyScratch& scratch);
void onset_push(NoveltyScratch& scratch);
bool onset_finish(NoveltyScratch& scratch, std::uint32_t sample_rate);

}  // namespace tolvy::analysis
