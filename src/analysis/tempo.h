// Tempo estimation from audio: a whole number of beats per minute in 60 .. 200
// for a loop, or none when the signal shows no convincing periodicity. Only
// the first 30 seconds are analysed. Pure and stateless: safe to call from any
// number of threads at once, each with its own TempoScratch when one is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "analysis/novelty.h"
#include "analysis/spectrum.h"

namespace tolvy::analysis {

// The working buffers and FFT plan of the estimation, kept by one thread and
// reused from call to call so a scan does not map fresh pages for every loop.
struct TempoScratch {
  std::vector<double> envelope;
  SpectrumScratch spectrum;
  NoveltyScratch novelty;
  std::vector<double> onsets;
  std::vector<double> acf;
  std::vector<double> acf_energies;
  std::vector<float> pending;  // the samples of the next spectrum frame
};

// Hands the first `count` samples of a mono signal to `visit` in order, a
// block at a time; false when they cannot be read.
using MonoReader =
    std::function<bool(std::uint64_t count, const std::function<void(std::span<const float>)>& visit)>;

// Returns the estimated tempo of a mono signal (samples at `sample_rate` Hz;
// duration_secs is the file's length, used for the whole-bars check), or none
// for a rate of 0, less than one second of audio, silence, no transients, no
// onsets or no periodicity.
std::optional<double> estimate_tempo(std::span<const float> samples, std::uint32_t sample_rate,
                                     double duration_secs);
// The same answer, bit for bit, computed in `scratch`.
std::optional<double> estimate_tempo(std::span<const float> samples, std::uint32_t sample_rate,
                                     double duration_secs, TempoScratch& scratch);

// The same answer, bit for bit, for a mono signal of `total` samples read
// through `read` (at most twice, and only its first 30 seconds): it holds one
// spectrum frame and the onset curve, never the signal or its spectrogram.
// None when the signal cannot be read.
std::optional<double> estimate_tempo_streamed(const MonoReader& read, std::uint64_t total, std::uint32_t sample_rate,
                                              double duration_secs, TempoScratch& scratch);

// The envelope block length for a sample rate: max(1, round(rate / 172)).
std::size_t envelope_hop(std::uint32_t sample_rate);

// True when a peak envelope has at least 8 values, a peak above 1e-12 and more
// than 2 rises above 0.08 of that peak between consecutive values.
bool has_transients(std::span<const double> envelope);

// True when an onset curve has at least 8 values and more than 2 above 0.08.
bool has_onsets(std::span<const double> onsets);

// Snaps a tempo within 0.35 of a whole number to it; returns the rounded tempo
// when the snapped value lies in 60 .. 200, otherwise none.
std::optional<double> finish_tempo(double tempo);

}  // namespace tolvy::analysis
