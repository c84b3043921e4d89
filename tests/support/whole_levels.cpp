/*
 * Computes levels, peaks and mono mixes over a whole buffer in one call. Levels and channel
 * averaging are handed to the analysis code, while reduce_peaks does its own arithmetic: RMS per
 * bucket, scaled so that the loudest is 1, stored as little-endian 32-bit floats.
 */
#include "support/whole_levels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tolvy::test {
namespace {

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// RMS of each bucket of `bucket` values (the last may be shorter; buckets
// past the end stay 0), each sum of squares in order from 0 in T.
template <typename T>
std::vector<T> bucket_rms(std::span<const float> values, std::size_t bucket, std::size_t n) {
  std::vector<T> out(n, T(0));
  for (std::size_t k = 0; k < n && k * bucket < values.size(); ++k) {
    const std::size_t start = k * bucket;
    const std::size_t end = std::min(values.size(), start + bucket);
    T s = 0;
    for (std::size_t i = start; i < end; ++i) {
      const T v = finite_or_zero(values[i]);
      s += v * v;
    }
    // Divides by the real count, so a short last bucket is not understated.
    out[k] = std::sqrt(s / static_cast<T>(end - start));
  }
  return out;
}

}  // namespace

analysis::AudioLevelValues compute_audio_levels(std::span<const float> samples) {
  analysis::LevelAccumulator acc;
  acc.add(samples);
  return acc.result();
}

std::vector<std::uint8_t> reduce_peaks(std::span<const float> values, std::size_t n) {
  std::vector<std::uint8_t> bytes(n * 4, 0);
  if (values.empty() || n == 0) return bytes;
  // Rounded up so that n buckets cover all values: 10 values in 4 buckets give sizes 3, 3, 3 and
  // 1.
  const std::size_t bucket = (values.size() + n - 1) / n;
  std::vector<float> out = bucket_rms<float>(values, bucket, n);
  const float max = *std::max_element(out.begin(), out.end());
  // Squares of finite but huge floats, such as 1e20, overflow to infinity; double holds them, so
  // the buckets are computed and scaled again there. If all buckets are 0, neither branch runs and
  // nothing is divided by zero.
  if (std::isinf(max)) {
    const std::vector<double> wide = bucket_rms<double>(values, bucket, n);
    const double wmax = *std::max_element(wide.begin(), wide.end());
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(wide[k] / wmax);
  } else if (max > 0.0f) {
    for (float& v : out) v /= max;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const auto bits = std::bit_cast<std::uint32_t>(out[k]);
    for (std::size_t b = 0; b < 4; ++b) bytes[k * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return bytes;
}

std::vector<float> average_channels(std::span<const float> samples, std::size_t channels) {
  std::vector<float> mono;
  average_channels_into(samples, channels, mono);
  return mono;
}

void average_channels_into(std::span<const float> samples, std::size_t channels, std::vector<float>& mono) {
  // Clearing keeps the capacity, so a caller can reuse one buffer without allocating each time.
  mono.clear();
  mono.reserve(samples.size() / (channels == 0 ? 1 : channels) + 1);
  analysis::append_average_channels(samples, channels, mono);
}

std::vector<float> mix_to_mono(std::span<const float> samples, std::size_t channels) {
  if (channels < 2) return std::vector<float>(samples.begin(), samples.end());
  return average_channels(samples, channels);
}

// The result points into `samples` or `buffer`, so it is valid just while that storage lives and
// stays unchanged; another call with the same buffer overwrites it.
std::span<const float> mono_view(std::span<const float> samples, std::size_t channels, std::vector<float>& buffer) {
  if (channels < 2) return samples;
  average_channels_into(samples, channels, buffer);
  return buffer;
}

}  // namespace tolvy::test
