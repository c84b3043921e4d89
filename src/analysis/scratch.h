// The buffers one analysis thread keeps from file to file: the file's bytes,
// the decoded samples and peaks, the mono mix and the tempo estimation's
// working lists with its FFT plan. Reusing them keeps a scan from mapping and
// zeroing fresh pages for every file. Belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/tempo.h"
#include "analysis/wav.h"

namespace tolvy::analysis {

struct AnalysisScratch {
  std::vector<std::uint8_t> bytes;
  DecodedWav wav;
  std::vector<float> mono;
  TempoScratch tempo;

  // Drops any buffer that grew past kKeepBytes, so one huge file does not
  // pin its memory for the rest of a scan.
  void trim() {
    release_if_large(bytes);
    release_if_large(wav.samples);
    release_if_large(wav.frame_peaks);
    release_if_large(mono);
    release_if_large(tempo.scaled);
    release_if_large(tempo.spectrum.frames.values);
  }

  static constexpr std::size_t kKeepBytes = std::size_t{64} << 20;

 private:
  template <class T>
  static void release_if_large(std::vector<T>& v) {
    if (v.capacity() * sizeof(T) > kKeepBytes) std::vector<T>().swap(v);
  }
};

}  // namespace tolvy::analysis
