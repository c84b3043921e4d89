// Whole-signal forms of the level, mini waveform and mono-mix functions: what
// the scan computes block by block (LevelAccumulator, MiniPeakAccumulator,
// append_average_channels), here
// over a signal held whole, for tests that build a signal in memory and for
// the WAV fuzzer. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/levels.h"

namespace tolvy::test {

// Peak and RMS over every interleaved sample, in f64; both 0.0 without samples.
analysis::AudioLevelValues compute_audio_levels(std::span<const float> samples);

// The mini waveform of values held whole, summed plainly bucket by bucket:
// the reference MiniPeakAccumulator must match bit for bit. `n` little-endian
// f32 values (4 x n bytes), the RMS of consecutive buckets of ceil(len / n)
// values scaled so that the largest is 1.0; all 0.0 for silent or empty input
// (trailing buckets past the end are 0.0); non-finite values count as 0.0.
// When an f32 sum of squares overflows, every value is scaled in f64.
std::vector<std::uint8_t> reduce_peaks(std::span<const float> values, std::size_t n);

// One value per group of `channels` samples: the group's f32 sum divided by
// `channels` (also for a short last group). A channel count of 0 counts as 1.
std::vector<float> average_channels(std::span<const float> samples, std::size_t channels);
// The same into `mono`, reusing its storage.
void average_channels_into(std::span<const float> samples, std::size_t channels, std::vector<float>& mono);
// A copy of the samples below two channels, else average_channels.
std::vector<float> mix_to_mono(std::span<const float> samples, std::size_t channels);
// The samples themselves below two channels (no copy), else average_channels
// written into `buffer`.
std::span<const float> mono_view(std::span<const float> samples, std::size_t channels, std::vector<float>& buffer);

}  // namespace tolvy::test
