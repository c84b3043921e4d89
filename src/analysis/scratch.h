// The buffers one analysis thread keeps from file to file: the block reads
// (bytes, decoded samples, frame peaks), the mono mix of a tempo window and
// the tempo estimation's working lists with its FFT plan. They grow to what
// the files need and are reused without being cleared, so a scan neither
// maps nor zeroes fresh pages for every file; none grows with a file's
// length beyond `held_window_frames` mono samples. Belongs to one thread at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/tempo.h"
#include "analysis/wav.h"

namespace tolvy::analysis {

// Mono samples of a tempo window held in memory at most (30 s at 48 kHz fit;
// a longer window is read from the file again instead).
inline constexpr std::size_t kHeldWindowFrames = std::size_t{1} << 21;

struct AnalysisScratch {
  std::vector<std::uint8_t> bytes;  // for whole-file decodes (load_wav) only
  WavBlocks blocks;
  DecodedWav wav;  // for whole-file decodes (load_wav) only
  std::vector<float> mono;
  TempoScratch tempo;
  std::size_t held_window_frames = kHeldWindowFrames;

  // Drops any buffer that grew past kKeepBytes, so one odd file does not
  // pin its memory for the rest of a scan.
  void trim() {
    release_if_large(wav.samples);
    release_if_large(wav.frame_peaks);
    release_if_large(mono);
    release_if_large(tempo.novelty.log_flux);
    release_if_large(tempo.novelty.sums);
    release_if_large(tempo.novelty.contents);
  }

  static constexpr std::size_t kKeepBytes = std::size_t{64} << 20;

 private:
  template <class T>
  static void release_if_large(std::vector<T>& v) {
    if (v.capacity() * sizeof(T) > kKeepBytes) std::vector<T>().swap(v);
  }
};

}  // namespace tolvy::analysis
