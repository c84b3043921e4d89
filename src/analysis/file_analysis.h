// One WAV file measured in a single pass over its samples, a block at a
// time: header facts, peak and RMS level, the mini waveform and the loop
// test, and (when asked) the mono mix of the tempo window; then its tempo,
// from that mix or by reading the window again. What is held does not grow
// with the file: a few blocks, 200 bucket sums and at most
// `AnalysisScratch::held_window_frames` mono samples. Safe from any thread,
// each with its own scratch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/levels.h"
#include "analysis/loop.h"
#include "analysis/scratch.h"
#include "analysis/wav.h"
#include "util/result.h"

namespace tolvy::analysis {

struct WavFacts {
  std::uint64_t frames = 0;
  AudioLevelValues levels;
  std::vector<std::uint8_t> peaks_mini;  // kMiniPeakPoints little-endian f32
  LoopShape loop;
  // True when scratch.mono holds the mono mix of the tempo window.
  bool window_held = false;

  // frames / sample rate (0 without a rate).
  double duration(const WavHeader& h) const {
    return h.sample_rate ? static_cast<double>(frames) / static_cast<double>(h.sample_rate) : 0.0;
  }
};

// The first frames the tempo estimation reads: min(frames, 30 s of the rate).
std::uint64_t tempo_window_frames(const WavHeader& header, std::uint64_t frames);

// Reads every sample of `stream` once. With `keep_window`, the mono mix of
// the tempo window is kept in scratch.mono when it is no longer than
// scratch.held_window_frames. The reader's error when a block cannot be read.
Result<WavFacts> measure_wav(const WavStream& stream, bool keep_window, AnalysisScratch& scratch);

// estimate_tempo of the file's mono mix: from scratch.mono when the facts
// hold the window, else read again from `stream` block by block.
std::optional<double> wav_tempo(const WavStream& stream, const WavFacts& facts, AnalysisScratch& scratch);

// Peak and RMS of the file at `path`, read block by block; the reader's error.
Result<AudioLevelValues> read_audio_levels(const std::string& path);

}  // namespace tolvy::analysis
