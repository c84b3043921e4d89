#include "analysis/levels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace tolvy::analysis {

namespace {

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// Sums of squares of four consecutive buckets of `b` values starting at `x`,
// each summed in its own order from 0.0; the four chains of additions overlap.
// The stored waveform's values depend on this exact order.
std::array<float, 4> four_bucket_squares(const float* x, std::size_t b) {
  const float* x1 = x + b;
  const float* x2 = x1 + b;
  const float* x3 = x2 + b;
  float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
  for (std::size_t i = 0; i < b; ++i) {
    const float v0 = finite_or_zero(x[i]);
    const float v1 = finite_or_zero(x1[i]);
    const float v2 = finite_or_zero(x2[i]);
    const float v3 = finite_or_zero(x3[i]);
    s0 += v0 * v0;
    s1 += v1 * v1;
    s2 += v2 * v2;
    s3 += v3 * v3;
  }
  return {s0, s1, s2, s3};
}

void put_f32_le(std::uint8_t* out, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  out[0] = static_cast<std::uint8_t>(bits);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 24);
}

// The largest |x| of `count` samples from 0.0; a non-finite sample counts as 0.
float group_peak(const float* x, std::size_t count) {
  float m = 0.0f;
  for (std::size_t j = 0; j < count; ++j) {
    const float a = std::fabs(finite_or_zero(x[j]));
    if (a > m) m = a;
  }
  return m;
}

// Whole frames with the channel count fixed at compile time, so the inner
// loop unrolls; the same comparisons in the same order as group_peak.
template <std::size_t kChannels>
void whole_frame_peaks(const float* x, std::size_t frames, float* out) {
  for (std::size_t f = 0; f < frames; ++f, x += kChannels) out[f] = group_peak(x, kChannels);
}

}  // namespace

std::vector<float> frame_peaks(std::span<const float> samples, std::size_t channels) {
  std::vector<float> peaks;
  frame_peaks(samples, channels, peaks);
  return peaks;
}

void frame_peaks(std::span<const float> samples, std::size_t channels, std::vector<float>& peaks) {
  const std::size_t c = channels == 0 ? 1 : channels;
  peaks.resize(samples.size() / c + (samples.size() % c != 0 ? 1 : 0));
  frame_peaks_into(samples, channels, peaks.data());
}

void frame_peaks_into(std::span<const float> samples, std::size_t channels, float* peaks) {
  if (channels == 0) channels = 1;
  const std::size_t whole = samples.size() / channels;
  const std::size_t rest = samples.size() % channels;
  switch (channels) {
    case 1: whole_frame_peaks<1>(samples.data(), whole, peaks); break;
    case 2: whole_frame_peaks<2>(samples.data(), whole, peaks); break;
    default:
      for (std::size_t f = 0; f < whole; ++f) peaks[f] = group_peak(samples.data() + f * channels, channels);
      break;
  }
  if (rest != 0) peaks[whole] = group_peak(samples.data() + whole * channels, rest);
}

void LevelAccumulator::add(std::span<const float> samples) {
  double peak = peak_;
  double sum = sum_;
  for (float s : samples) {
    const double x = finite_or_zero(s);
    const double a = std::fabs(x);
    if (a > peak) peak = a;
    sum += x * x;
  }
  peak_ = peak;
  sum_ = sum;
  count_ += samples.size();
}

AudioLevelValues LevelAccumulator::result() const {
  if (count_ == 0) return {};
  return {peak_, std::sqrt(sum_ / static_cast<double>(count_))};
}

void MiniPeakAccumulator::begin(std::uint64_t len, std::size_t n, bool wide) {
  len_ = len;
  n_ = n;
  wide_ = wide;
  seen_ = 0;
  bucket_ = n == 0 ? 0 : len / n + (len % n != 0 ? 1 : 0);
  sums_.assign(n, 0.0f);
  wide_sums_.assign(wide ? n : 0, 0.0);
}

void MiniPeakAccumulator::add(std::span<const float> values) {
  if (n_ == 0 || bucket_ == 0) return;
  const float* x = values.data();
  std::size_t left = std::min<std::uint64_t>(values.size(), len_ - seen_);
  while (left != 0) {
    const std::uint64_t k = seen_ / bucket_;
    const std::uint64_t offset = seen_ % bucket_;
    if (offset == 0 && !wide_ && left >= 4 * bucket_) {
      // Four whole buckets, each summed in its own order from 0.0, the four
      // chains of additions overlapping (the stored waveform's sum order).
      const std::size_t b = static_cast<std::size_t>(bucket_);
      const std::array<float, 4> sums = four_bucket_squares(x, b);
      for (std::size_t j = 0; j < 4; ++j) sums_[k + j] = sums[j];
      x += 4 * b;
      left -= 4 * b;
      seen_ += 4 * bucket_;
      continue;
    }
    // The rest of one bucket that this block holds, continuing its sums.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bucket_ - offset, left));
    float s = sums_[k];
    for (std::size_t i = 0; i < take; ++i) {
      const float v = finite_or_zero(x[i]);
      s += v * v;
    }
    sums_[k] = s;
    if (wide_) {
      double w = wide_sums_[k];
      for (std::size_t i = 0; i < take; ++i) {
        const double v = finite_or_zero(x[i]);
        w += v * v;
      }
      wide_sums_[k] = w;
    }
    x += take;
    left -= take;
    seen_ += take;
  }
}

std::vector<std::uint8_t> MiniPeakAccumulator::finish() const {
  std::vector<std::uint8_t> bytes(n_ * 4, 0);
  if (len_ == 0 || n_ == 0) return bytes;
  std::vector<float> out(n_, 0.0f);
  auto count_of = [&](std::size_t k) -> std::uint64_t {
    const std::uint64_t start = k * bucket_;
    if (start >= len_) return 0;
    return std::min(len_, start + bucket_) - start;
  };
  for (std::size_t k = 0; k < n_; ++k) {
    const std::uint64_t c = count_of(k);
    if (c != 0) out[k] = std::sqrt(sums_[k] / static_cast<float>(c));
  }
  float max = 0.0f;
  for (float v : out) {
    if (v > max) max = v;  // NaN never compares greater
  }
  if (std::isinf(max) && wide_) {
    // A sum of squares overflowed f32: scale in f64 so every value stays in 0..1.
    std::vector<double> wide(n_, 0.0);
    for (std::size_t k = 0; k < n_; ++k) {
      const std::uint64_t c = count_of(k);
      if (c != 0) wide[k] = std::sqrt(wide_sums_[k] / static_cast<double>(c));
    }
    double wmax = 0.0;
    for (double v : wide) wmax = std::max(wmax, v);
    for (std::size_t k = 0; k < n_; ++k) out[k] = static_cast<float>(wide[k] / wmax);
  } else if (max > 0.0f) {
    for (float& v : out) v /= max;
  }
  for (std::size_t k = 0; k < n_; ++k) put_f32_le(&bytes[k * 4], out[k]);
  return bytes;
}


void append_average_channels(std::span<const float> samples, std::size_t channels, std::vector<float>& mono) {
  if (channels == 0) channels = 1;
  const float divisor = static_cast<float>(channels);
  for (std::size_t i = 0; i < samples.size(); i += channels) {
    const std::size_t end = std::min(samples.size(), i + channels);
    float sum = 0.0f;
    for (std::size_t j = i; j < end; ++j) sum += samples[j];
    mono.push_back(sum / divisor);
  }
}

}  // namespace tolvy::analysis
