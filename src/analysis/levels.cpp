#include "analysis/levels.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tolvy::analysis {

namespace {

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

void put_f32_le(std::uint8_t* out, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  out[0] = static_cast<std::uint8_t>(bits);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 24);
}

// The bucket RMS values in f32, summed in order as the stored waveform has
// always been computed. Very large float samples can overflow the f32 sum;
// the caller then falls back to f64.
void bucket_rms_f32(std::span<const float> values, std::size_t bucket, std::vector<float>& out) {
  const std::size_t len = values.size();
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::size_t start = k * bucket;
    if (bucket != 0 && start / bucket != k) break;  // k * bucket overflowed: past the end
    if (start >= len) break;
    const std::size_t end = std::min(len, start + bucket);
    float s = 0.0f;
    for (std::size_t i = start; i < end; ++i) {
      const float v = finite_or_zero(values[i]);
      s += v * v;
    }
    out[k] = std::sqrt(s / static_cast<float>(end - start));
  }
}

void bucket_rms_f64(std::span<const float> values, std::size_t bucket, std::vector<double>& out) {
  const std::size_t len = values.size();
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::size_t start = k * bucket;
    if (bucket != 0 && start / bucket != k) break;
    if (start >= len) break;
    const std::size_t end = std::min(len, start + bucket);
    double s = 0.0;
    for (std::size_t i = start; i < end; ++i) {
      const double v = finite_or_zero(values[i]);
      s += v * v;
    }
    out[k] = std::sqrt(s / static_cast<double>(end - start));
  }
}

}  // namespace

std::vector<float> frame_peaks(std::span<const float> samples, std::size_t channels) {
  if (channels == 0) channels = 1;
  std::vector<float> peaks;
  peaks.reserve(samples.size() / channels + 1);
  for (std::size_t i = 0; i < samples.size(); i += channels) {
    const std::size_t end = std::min(samples.size(), i + channels);
    float m = 0.0f;
    for (std::size_t j = i; j < end; ++j) {
      const float a = std::fabs(finite_or_zero(samples[j]));
      if (a > m) m = a;
    }
    peaks.push_back(m);
  }
  return peaks;
}

AudioLevelValues compute_audio_levels(std::span<const float> samples) {
  if (samples.empty()) return {};
  double peak = 0.0;
  double sum = 0.0;
  for (float s : samples) {
    const double x = finite_or_zero(s);
    const double a = std::fabs(x);
    if (a > peak) peak = a;
    sum += x * x;
  }
  return {peak, std::sqrt(sum / static_cast<double>(samples.size()))};
}

std::vector<std::uint8_t> reduce_peaks(std::span<const float> values, std::size_t n) {
  std::vector<std::uint8_t> bytes(n * 4, 0);
  if (values.empty() || n == 0) return bytes;
  const std::size_t len = values.size();
  const std::size_t bucket = len / n + (len % n != 0 ? 1 : 0);

  std::vector<float> out(n, 0.0f);
  bucket_rms_f32(values, bucket, out);
  float max = 0.0f;
  for (float v : out) {
    if (v > max) max = v;  // NaN never compares greater
  }
  if (std::isinf(max)) {
    // A sum of squares overflowed f32: scale in f64 so every value stays in 0..1.
    std::vector<double> wide(n, 0.0);
    bucket_rms_f64(values, bucket, wide);
    double wmax = 0.0;
    for (double v : wide) wmax = std::max(wmax, v);
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(wide[k] / wmax);
  } else if (max > 0.0f) {
    for (float& v : out) v /= max;
  }
  for (std::size_t k = 0; k < n; ++k) put_f32_le(&bytes[k * 4], out[k]);
  return bytes;
}

std::vector<float> average_channels(std::span<const float> samples, std::size_t channels) {
  if (channels == 0) channels = 1;
  const float divisor = static_cast<float>(channels);
  std::vector<float> mono;
  mono.reserve(samples.size() / channels + 1);
  for (std::size_t i = 0; i < samples.size(); i += channels) {
    const std::size_t end = std::min(samples.size(), i + channels);
    float sum = 0.0f;
    for (std::size_t j = i; j < end; ++j) sum += samples[j];
    mono.push_back(sum / divisor);
  }
  return mono;
}

std::vector<float> mix_to_mono(std::span<const float> samples, std::size_t channels) {
  if (channels < 2) return std::vector<float>(samples.begin(), samples.end());
  return average_channels(samples, channels);
}

}  // namespace tolvy::analysis
