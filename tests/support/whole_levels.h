// Whole-signal forms of the level and mono-mix functions: what the scan
// computes block by block (LevelAccumulator, append_average_channels), here
// over a signal held whole, for tests that build a signal in memory and for
// the WAV fuzzer. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/levels.h"

namespace tolvy::test {

// Peak and RMS over every interleaved sample, in f64; both 0.0 without samples.
analysis::AudioLevelValues compute_audio_levels(std::span<const float> samples);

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
