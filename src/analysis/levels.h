// Levels and condensed views of decoded samples: per-frame peaks, a file's
// peak and RMS level, the mini waveform stored with every file and the mono
// mix the tempo estimation reads. A sample that is not finite (NaN or an
// infinity in a float file) counts as 0 in peaks and levels, so the levels
// stay finite and the mini waveform stays within 0..1. Pure functions, safe
// to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvy::analysis {

// Points of the mini waveform stored in `files.peaks_mini`.
inline constexpr std::size_t kMiniPeakPoints = 200;

struct AudioLevelValues {
  double peak_abs = 0;   // largest |x|
  double rms_total = 0;  // root mean square of every sample
};

// One value per group of `channels` samples (the last group may be short):
// the group's largest |x| from 0.0. A channel count of 0 counts as 1.
std::vector<float> frame_peaks(std::span<const float> samples, std::size_t channels);
// The same into `peaks`, reusing its storage.
void frame_peaks(std::span<const float> samples, std::size_t channels, std::vector<float>& peaks);
// The same into `peaks`, which holds room for every value.
void frame_peaks_into(std::span<const float> samples, std::size_t channels, float* peaks);

// Peak and RMS over every interleaved sample, in f64 (both 0.0 without
// samples), from samples handed over in order, a block at a time: the same
// sums in the same order whatever the blocks, so the same values.
class LevelAccumulator {
 public:
  void add(std::span<const float> samples);
  AudioLevelValues result() const;

 private:
  double peak_ = 0.0;
  double sum_ = 0.0;
  std::uint64_t count_ = 0;
};

// `n` little-endian f32 values (4 x n bytes) from `len` values handed over
// in order, a block at a time: the RMS of consecutive buckets of
// ceil(len / n) values, scaled so that the largest is 1.0; all 0.0 for silent
// or empty input (trailing buckets past the end are 0.0). Non-finite values
// count as 0.0. Each bucket's f32 sum of squares runs over its values in
// order, whatever the blocks; when one overflows f32 every value is scaled in
// f64 instead. Holds n sums, never the values. `wide` keeps f64 sums as well, for
// values whose squares may overflow f32 (float samples); integer samples
// never reach that.
class MiniPeakAccumulator {
 public:
  void begin(std::uint64_t len, std::size_t n, bool wide);
  void add(std::span<const float> values);
  std::vector<std::uint8_t> finish() const;

 private:
  std::uint64_t len_ = 0;
  std::uint64_t bucket_ = 0;
  std::uint64_t seen_ = 0;
  std::size_t n_ = 0;
  bool wide_ = false;
  std::vector<float> sums_;
  std::vector<double> wide_sums_;
};

// One value per group of `channels` samples, appended to `mono`: the
// group's f32 sum divided by `channels` (also for a short last group); the
// mono signal the tempo estimation reads. A channel count of 0 counts as 1.
void append_average_channels(std::span<const float> samples, std::size_t channels, std::vector<float>& mono);

}  // namespace tolvy::analysis
