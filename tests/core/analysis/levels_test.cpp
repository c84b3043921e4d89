/*
 * Checks the bucketed peak reduction, per-frame peaks, whole-signal levels and mono mix against
 * values worked by hand or by plain loops. reduce_peaks returns bytes, so the tests that look at
 * values first decode them to floats. Where the order of the f32 operations is pinned down,
 * results are compared exactly and the expected value is built with the same steps. Two
 * parameterised suites cover how values fall into buckets and how NaN, infinite or huge input is
 * handled.
 */
#include "analysis/levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/noise.h"
#include "support/whole_levels.h"

namespace tolvy::analysis {
namespace {

using test::compute_audio_levels;
using test::reduce_peaks;
using test::mix_to_mono;
using test::average_channels;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds each word by shifts, so the result does not depend on the host's byte order. Bytes after
// the last full group of four are dropped.
std::vector<float> decode_f32le(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Only the top byte needs the cast: promoted to int, a value of 0x80 or more shifted by 24
    // would reach the sign bit. Bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
    const std::uint32_t w = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                            (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
    out[i] = std::bit_cast<float>(w);
  }
  return out;
}

// Starts at 0.001 rather than 0 and rises, so a bucket that holds values has an RMS above zero and
// the last such bucket is the largest.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0.001f * static_cast<float>(i + 1);
  return v;
}

// ---- reduce_peaks -------------------------------------------------------------

struct BucketRow {
  const char* name;
  std::size_t len;
  std::size_t first_zero;  // index of the first bucket past the end (n when none)
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BucketRow; failures then show the row's name.
void PrintTo(const BucketRow& row, std::ostream* os) { *os << row.name; }

class ReducePeaksBuckets : public ::testing::TestWithParam<BucketRow> {};

TEST_P(ReducePeaksBuckets, TrailingBucketsRunOutAndTheLargestIsOne) {
  const auto& row = GetParam();
  const auto out = decode_f32le(reduce_peaks(ramp(row.len), kMiniPeakPoints));
  ASSERT_EQ(out.size(), kMiniPeakPoints);
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k < row.first_zero) EXPECT_GT(out[k], 0.0f) << "bucket " << k;
    else EXPECT_EQ(out[k], 0.0f) << "bucket " << k;
  }
  float max = 0;
  for (float v : out) max = std::max(max, v);
  // Exact equality holds because the largest bucket is divided by itself.
  EXPECT_EQ(max, 1.0f);
}

// The bucket size is the length divided by the point count, rounded up. For 401 values and 200
// points that is 3, so 134 buckets hold values and 66 stay empty.
INSTANTIATE_TEST_SUITE_P(Table, ReducePeaksBuckets,
                         ::testing::Values(BucketRow{"len_1000_buckets_of_5", 1000, 200},
                                           BucketRow{"len_401_buckets_of_3_last_66_empty", 401, 134},
                                           BucketRow{"len_3_buckets_of_1", 3, 3},
                                           BucketRow{"len_200_exact", 200, 200},
                                           BucketRow{"len_1_single_bucket", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReducePeaks, BucketValuesAreTheRmsInF32ScaledByTheLargest) {
  // Buckets of 2: [1, 0] -> sqrt(0.5), [0, 0] -> 0, [2, -2] -> 2; scaled by 2.
  const auto out = decode_f32le(reduce_peaks(std::vector<float>{1, 0, 0, 0, 2, -2}, 3));
  const float expected0 = std::sqrt(1.0f / 2.0f) / 2.0f;
  EXPECT_EQ(out, (std::vector<float>{expected0, 0.0f, 1.0f}));
  // 1000 values, buckets of 5: bucket 3 holds values 15..19.
  const auto values = ramp(1000);
  // The sum stays in f32 and in index order; a double would round differently and could break the
  // exact comparison below.
  float s = 0;
  for (std::size_t i = 15; i < 20; ++i) s += values[i] * values[i];
  float last = 0;
  for (std::size_t i = 995; i < 1000; ++i) last += values[i] * values[i];
  const auto big = decode_f32le(reduce_peaks(values, kMiniPeakPoints));
  EXPECT_EQ(big[3], std::sqrt(s / 5.0f) / std::sqrt(last / 5.0f));
}

// reduce_peaks straight from its definition: one f32 sum per bucket, in order.
std::vector<float> reduce_directly(const std::vector<float>& values, std::size_t n) {
  std::vector<float> out(n, 0.0f);
  const std::size_t len = values.size();
  // Rounds up so that n buckets cover the whole input; n must not be 0.
  const std::size_t bucket = (len + n - 1) / n;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t start = k * bucket;
    if (start >= len) continue;
    const std::size_t end = std::min(len, start + bucket);
    float s = 0.0f;
    for (std::size_t i = start; i < end; ++i) s += values[i] * values[i];
    // A short last bucket is divided by its own count. With 401 values and n = 200, bucket 133
    // starts at 399 and is averaged over 2 values, not 3.
    out[k] = std::sqrt(s / static_cast<float>(end - start));
  }
  float max = 0.0f;
  for (float v : out) max = std::max(max, v);
  // All-zero buckets skip the scaling, since 0 / 0 would turn silence into NaN.
  if (max > 0.0f) {
    for (float& v : out) v /= max;
  }
  return out;
}

TEST(ReducePeaks, SideBySideSumsEqualTheDefinitionBitForBit) {
  test::Noise noise{0x9E3779B9u};
  auto next = [&] { return noise.next(); };
  for (std::size_t n : {1u, 3u, 7u, 200u}) {
    // With n = 200 these lengths give bucket sizes from 1 to 221, many with a short last bucket:
    // 801 values make buckets of 5, and bucket 160 holds a single value.
    for (std::size_t len : {1u, 3u, 7u, 199u, 200u, 201u, 401u, 799u, 801u, 1000u, 4003u, 44100u}) {
      std::vector<float> values(len);
      for (float& v : values) v = next();
      EXPECT_EQ(decode_f32le(reduce_peaks(values, n)), reduce_directly(values, n)) << len << " values, n = " << n;
    }
  }
}

TEST(ReducePeaks, SilenceAndEmptyInputGiveZeros) {
  // 200 points of 4 bytes make 800 bytes, even for empty input; only a point count of 0 gives no
  // bytes.
  EXPECT_EQ(reduce_peaks(std::vector<float>(5000, 0.0f), 200), std::vector<std::uint8_t>(800, 0));
  EXPECT_EQ(reduce_peaks({}, 200), std::vector<std::uint8_t>(800, 0));
  EXPECT_TRUE(reduce_peaks(std::vector<float>{0.5f}, 0).empty());
}

TEST(ReducePeaks, BytesAreLittleEndianF32) {
  const auto bytes = reduce_peaks(std::vector<float>{0.25f}, 2);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0}));  // 1.0f, 0.0f
}

TEST(ReducePeaks, MonoSignsDoNotMatter) {
  const std::vector<float> signed_values = {0.5f, -0.25f, -1.0f, 0.75f, -0.1f};
  std::vector<float> abs_values;
  for (float v : signed_values) abs_values.push_back(std::fabs(v));
  EXPECT_EQ(reduce_peaks(signed_values, 200), reduce_peaks(abs_values, 200));
}

struct Hostile {
  const char* name;
  std::vector<float> values;
};
void PrintTo(const Hostile& row, std::ostream* os) { *os << row.name; }

class ReducePeaksHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(ReducePeaksHostile, ValuesStayWithinZeroAndOne) {
  const auto out = decode_f32le(reduce_peaks(GetParam().values, 4));
  float max = 0;
  for (float v : out) {
    // NaN fails both comparisons, so it is caught here; the std::max below would silently pass
    // over it.
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    max = std::max(max, v);
  }
  EXPECT_EQ(max, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReducePeaksHostile,
    ::testing::Values(Hostile{"nan_counts_as_zero", {kNan, 0.5f, 0.25f, 0.5f}},
                      Hostile{"infinities_count_as_zero", {kInf, 0.5f, -kInf, 0.25f}},
                      Hostile{"squares_overflowing_f32", {1e30f, 1e30f, 0.5f, 1e20f, 3e38f, -3e38f, 1.0f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

// 2e38 squared is about 4e76, far past the f32 limit of about 3.4e38, yet the 2 to 1 ratio must
// survive. The second value is compared with a small tolerance, not bit for bit.
TEST(ReducePeaks, OverflowFallbackKeepsTheProportions) {
  const auto out = decode_f32le(reduce_peaks(std::vector<float>{2e38f, 1e38f}, 2));
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
}

TEST(ReducePeaks, NonFiniteOnlyInputIsSilence) {
  EXPECT_EQ(reduce_peaks(std::vector<float>{kNan, kInf, -kInf}, 3), std::vector<std::uint8_t>(12, 0));
}

// ---- frame peaks, levels, mono mix -------------------------------------------

TEST(FramePeaks, LargestAbsolutePerFrame) {
  // Unlike reduce_peaks, the results are not scaled: the largest stays 0.75.
  EXPECT_EQ(frame_peaks(std::vector<float>{0.5f, -0.75f, -0.1f, 0.05f}, 2), (std::vector<float>{0.75f, 0.1f}));
  // A short last group still gives a value.
  EXPECT_EQ(frame_peaks(std::vector<float>{0.1f, 0.2f, 0.3f, -0.9f, 0.4f}, 3), (std::vector<float>{0.3f, 0.9f}));
  EXPECT_EQ(frame_peaks(std::vector<float>{kNan, kInf, 0.25f, -kInf}, 2), (std::vector<float>{0.0f, 0.25f}));
  EXPECT_TRUE(frame_peaks({}, 2).empty());
}

TEST(ComputeAudioLevels, PeakAndRmsOverEverySample) {
  const auto lv = compute_audio_levels(std::vector<float>{0.5f, -1.0f, 0.0f, 0.5f});
  EXPECT_EQ(lv.peak_abs, 1.0);
  // The squares 0.25, 1, 0 and 0.25 add up to 1.5 without rounding, so exact comparison is sound.
  EXPECT_EQ(lv.rms_total, std::sqrt(1.5 / 4.0));
  // No samples must give 0 for both levels, not the NaN of 0 / 0.
  const auto none = compute_audio_levels({});
  EXPECT_EQ(none.peak_abs, 0.0);
  EXPECT_EQ(none.rms_total, 0.0);
}

TEST(ComputeAudioLevels, NonFiniteSamplesCountAsZero) {
  const auto lv = compute_audio_levels(std::vector<float>{kNan, kInf, -kInf, -0.5f});
  EXPECT_EQ(lv.peak_abs, 0.5);
  // Non-finite samples still count in the divisor: 0.25 / 4 gives an RMS of 0.25, while dividing
  // by the one finite sample would give 0.5.
  EXPECT_EQ(lv.rms_total, std::sqrt(0.25 / 4.0));
  // Full-scale float values square without overflow in f64.
  const auto loud = compute_audio_levels(std::vector<float>{3e38f, -3e38f});
  EXPECT_TRUE(std::isfinite(loud.rms_total));
}

TEST(MonoMix, AverageOfEachFrameInF32) {
  EXPECT_EQ(average_channels(std::vector<float>{0.5f, -0.75f}, 2), (std::vector<float>{-0.125f}));
  // A short last group is still divided by the full channel count.
  EXPECT_EQ(average_channels(std::vector<float>{1, 1, 1}, 2), (std::vector<float>{1.0f, 0.5f}));
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.5f, -0.75f}, 2), (std::vector<float>{-0.125f}));
  // One channel, or a count of 0, returns the samples unchanged; 0 must never become a divisor.
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.5f, -0.75f}, 1), (std::vector<float>{0.5f, -0.75f}));
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.5f}, 0), (std::vector<float>{0.5f}));
  // Sum in order, then divide: (0.1 + 0.2 + 0.3) / 3 in f32.
  const float expected = (0.1f + 0.2f + 0.3f) / 3.0f;
  EXPECT_EQ(average_channels(std::vector<float>{0.1f, 0.2f, 0.3f}, 3), (std::vector<float>{expected}));
}

}  // namespace
}  // namespace tolvy::analysis
