// The signal stages of the tempo estimation: FFT scale and sign, the Hann
// window, framing, the peak envelope, the three novelty fluxes, their
// combination and the normalised autocorrelation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/autocorrelation.h"
#include "analysis/envelope.h"
#include "analysis/fft.h"
#include "analysis/novelty.h"
#include "analysis/spectrum.h"
#include "support/noise.h"

namespace tolvy::analysis {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::complex<float>> transform(const std::vector<float>& frame) {
  auto plan = make_fft_plan(frame.size());
  EXPECT_TRUE(plan.has_value());
  std::vector<std::complex<float>> bins(frame.size() / 2 + 1);
  EXPECT_TRUE(fft_forward(*plan, frame, bins));
  return bins;
}

TEST(Fft, IsUnnormalisedWithNegativeExponent) {
  // An impulse at n = 0 is flat; a constant sums to N at DC.
  for (const auto& bin : transform({1, 0, 0, 0, 0, 0, 0, 0})) {
    EXPECT_FLOAT_EQ(bin.real(), 1.0f);
    EXPECT_FLOAT_EQ(bin.imag(), 0.0f);
  }
  const auto dc = transform(std::vector<float>(8, 1.0f));
  EXPECT_FLOAT_EQ(dc[0].real(), 8.0f);
  for (std::size_t k = 1; k < dc.size(); ++k) EXPECT_NEAR(std::abs(dc[k]), 0.0f, 1e-6f);

  // sin(2 pi 3 n / 16) has X[3] = -8i with e^(-2 pi i k n / N).
  std::vector<float> sine(16);
  for (std::size_t n = 0; n < sine.size(); ++n) {
    sine[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 3.0 * n / 16.0));
  }
  const auto bins = transform(sine);
  EXPECT_NEAR(bins[3].real(), 0.0f, 1e-5f);
  EXPECT_NEAR(bins[3].imag(), -8.0f, 1e-5f);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    if (k != 3) {
      EXPECT_NEAR(std::abs(bins[k]), 0.0f, 1e-5f) << "bin " << k;
    }
  }
}

TEST(Fft, RefusesBadSizes) {
  EXPECT_FALSE(make_fft_plan(0).has_value());
  EXPECT_FALSE(make_fft_plan(7).has_value());
  auto plan = make_fft_plan(8);
  ASSERT_TRUE(plan.has_value());
  std::vector<float> frame(8, 1.0f);
  std::vector<std::complex<float>> bins(5, {42.0f, 0.0f});
  std::vector<float> short_frame(7, 1.0f);
  std::vector<std::complex<float>> short_bins(4);
  EXPECT_FALSE(fft_forward(*plan, short_frame, bins));
  EXPECT_FALSE(fft_forward(*plan, frame, short_bins));
  EXPECT_EQ(bins[0].real(), 42.0f);  // untouched by the refusals
}

TEST(HannWindow, IsSymmetricHannInF32) {
  const std::vector<float> w = hann_window(5);
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[1], 0.5f);
  EXPECT_FLOAT_EQ(w[2], 1.0f);
  EXPECT_FLOAT_EQ(w[3], 0.5f);
  EXPECT_NEAR(w[4], 0.0f, 1e-7f);
  EXPECT_TRUE(hann_window(1).empty());

  const std::vector<float> big = hann_window(2048);
  EXPECT_EQ(big[0], 0.0f);
  EXPECT_NEAR(big[1023], 1.0f, 1e-5f);
  EXPECT_NEAR(big[1024], 1.0f, 1e-5f);
  // The exact f32 formula, point by point.
  for (std::size_t i : {1u, 100u, 511u, 1500u, 2047u}) {
    const float phase = (static_cast<float>(i) * 6.2831855f) / 2047.0f;
    EXPECT_EQ(big[i], 0.5f * (1.0f - std::cos(phase))) << i;
  }
}

TEST(StftMagnitudes, FramesHopsAndBins) {
  struct Row {
    const char* name;
    std::size_t samples;
    std::size_t frames;
  };
  for (const Row& row : {Row{"one short", 2047, 0}, Row{"exactly one", 2048, 1},
                         Row{"one hop short", 2048 + 511, 1}, Row{"two", 2048 + 512, 2},
                         Row{"one second at 44.1 kHz", 44100, 83}}) {
    const MagnitudeFrames frames = stft_magnitudes(std::vector<float>(row.samples, 0.25f), 2048, 512);
    EXPECT_EQ(frames.size(), row.frames) << row.name;
    for (const auto& f : frames) EXPECT_EQ(f.size(), 1025u) << row.name;
  }
  EXPECT_TRUE(stft_magnitudes(std::vector<float>(16, 1.0f), 5, 2).empty());  // odd size
  EXPECT_TRUE(stft_magnitudes(std::vector<float>(16, 1.0f), 4, 0).empty());  // no hop
}

TEST(StftMagnitudes, WindowedMagnitudesByHand) {
  // Size 4: window 0, 0.75, 0.75, 0. A frame of ones gives |X| = 1.5,
  // |-0.75 - 0.75i| = 1.0606602, 0; the frame [0 0 1 1] gives 0.75 three times.
  const MagnitudeFrames frames = stft_magnitudes(std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}, 4, 2);
  ASSERT_EQ(frames.size(), 3u);
  const std::vector<std::vector<float>> want = {
      {0.0f, 0.0f, 0.0f}, {0.75f, 0.75f, 0.75f}, {1.5f, 1.0606602f, 0.0f}};
  for (std::size_t j = 0; j < 3; ++j) {
    ASSERT_EQ(frames[j].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(frames[j][k], want[j][k], 1e-6f) << j << "," << k;
  }
}

TEST(PeakEnvelope, BlocksOfHopWithShortLastBlock) {
  const std::vector<float> x = {0.1f, -0.5f, 0.2f, 0.3f, -0.9f};
  EXPECT_EQ(peak_envelope(x, 2), (std::vector<double>{0.5, 0.30000001192092896, 0.89999997615814209}));
  EXPECT_EQ(peak_envelope(x, 5), (std::vector<double>{0.89999997615814209}));
  EXPECT_EQ(peak_envelope(x, 9), (std::vector<double>{0.89999997615814209}));
  EXPECT_EQ(peak_envelope(std::vector<float>{kNaN, 0.25f, kNaN, kNaN}, 2), (std::vector<double>{0.25, 0.0}));
  EXPECT_TRUE(peak_envelope(x, 0).empty());
  EXPECT_TRUE(peak_envelope(std::vector<float>{}, 4).empty());
}

TEST(PeakNormalisation, PeakAndDivision) {
  EXPECT_EQ(peak_abs_f32(std::vector<float>{-0.75f, kNaN, 0.5f}), 0.75f);
  EXPECT_EQ(peak_abs_f32(std::vector<float>{}), 0.0f);
  EXPECT_EQ(normalize_by_peak(std::vector<float>{0.5f, -0.25f, 0.0f}, 0.5f), (std::vector<float>{1.0f, -0.5f, 0.0f}));
}

TEST(NoveltyFluxes, EnergyAndHfcByHand) {
  struct Row {
    const char* name;
    MagnitudeFrames frames;
    std::vector<float> energy;
    std::vector<float> hfc;
  };
  const std::vector<Row> rows = {
      // E = 1, 4, 9: rises 3, 5 scaled by 5. H = 0 (bin 0 has weight 0).
      {"rising energy", {{1, 0}, {2, 0}, {3, 0}}, {0.6f, 1.0f}, {0.0f, 0.0f}},
      // E = 9, 1, 4: a fall counts as 0.
      {"fall then rise", {{3, 0}, {1, 0}, {2, 0}}, {0.0f, 1.0f}, {0.0f, 0.0f}},
      // H = 1, 4, 1 (bin 1 squared, times 1).
      {"high bin", {{1, 1}, {1, 2}, {1, 1}}, {1.0f, 0.0f}, {1.0f, 0.0f}},
      // All falling: the maximum 0 is under the floor and nothing is divided.
      {"falling", {{0, 3}, {0, 2}, {0, 1}}, {0.0f, 0.0f}, {0.0f, 0.0f}},
      {"one frame", {{1, 2}}, {}, {}},
      {"no frames", {}, {}, {}},
  };
  for (const Row& row : rows) {
    auto energy = energy_flux(row.frames);
    auto hfc = hfc_flux(row.frames, 44100);
    ASSERT_TRUE(energy.ok() && hfc.ok()) << row.name;
    EXPECT_EQ(*energy, row.energy) << row.name;
    EXPECT_EQ(*hfc, row.hfc) << row.name;
  }
}

TEST(NoveltyFluxes, LogFluxComparesWithNeighbourhoodMaximum) {
  const float e1 = std::expm1(1.0f);  // ln(1 + e1) = 1
  const float e2 = std::expm1(2.0f);  // ln(1 + e2) = 2
  // Y: [0 0 1], [1 1 0], [0 0 2].
  const MagnitudeFrames frames = {{0, 0, e1}, {e1, e1, 0}, {0, 0, e2}};
  // Without neighbours: sqrt(1 + 1) and 2. With one: bin 1 and bin 2 of the
  // second frame see the 1 of the first's bin 2, and bin 2 of the third sees 1.
  auto alone = log_spectral_flux(frames, 0);
  auto near = log_spectral_flux(frames, 1);
  ASSERT_TRUE(alone.ok() && near.ok());
  ASSERT_EQ(alone->size(), 2u);
  EXPECT_NEAR((*alone)[0], std::sqrt(2.0f) / 2.0f, 1e-6f);
  EXPECT_EQ((*alone)[1], 1.0f);
  ASSERT_EQ(near->size(), 2u);
  EXPECT_NEAR((*near)[0], 1.0f, 1e-6f);
  EXPECT_NEAR((*near)[1], 1.0f, 1e-6f);

  // Negative and NaN magnitudes count as 0 (taken as |X| = 5, the -5 would
  // have hidden the rise).
  auto clamped = log_spectral_flux({{-5.0f, kNaN}, {e1, 0.0f}}, 0);
  ASSERT_TRUE(clamped.ok());
  EXPECT_EQ(*clamped, (std::vector<float>{1.0f}));
}

// The fluxes straight from their definitions: every neighbourhood maximum
// and every sum taken value by value, in index order, in f32.
struct DirectFluxes {
  std::vector<float> log, energy, hfc;
};

void normalise_directly(std::vector<float>& curve) {
  float peak = 0.0f;
  for (float v : curve) peak = std::max(peak, v);
  if (peak > 1e-10f) {
    for (float& v : curve) v /= peak;
  }
}

DirectFluxes direct_fluxes(const MagnitudeFrames& x, std::size_t neighbourhood) {
  DirectFluxes out;
  const std::size_t bins = x[0].size();
  auto y = [&](std::size_t j, std::size_t k) { return std::log(1.0f + std::max(x[j][k], 0.0f)); };
  auto energy = [&](std::size_t j) {
    float e = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) e += x[j][k] * x[j][k];
    return e;
  };
  auto content = [&](std::size_t j) {
    float h = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) h += static_cast<float>(k) * (x[j][k] * x[j][k]);
    return h;
  };
  for (std::size_t j = 1; j < x.size(); ++j) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      float ref = 0.0f;
      const std::size_t lo = k >= neighbourhood ? k - neighbourhood : 0;
      for (std::size_t i = lo; i <= std::min(bins - 1, k + neighbourhood); ++i) ref = std::max(ref, y(j - 1, i));
      const float d = std::max(y(j, k) - ref, 0.0f);
      sum += d * d;
    }
    out.log.push_back(std::sqrt(sum));
    out.energy.push_back(std::max(energy(j) - energy(j - 1), 0.0f));
    out.hfc.push_back(std::max(content(j) - content(j - 1), 0.0f));
  }
  normalise_directly(out.log);
  normalise_directly(out.energy);
  normalise_directly(out.hfc);
  return out;
}

TEST(NoveltyFluxes, FastFormsEqualTheDefinitionsBitForBit) {
  // Frame counts around the four-at-a-time sums, bin counts around the
  // doubling window maxima, neighbourhoods narrower and wider than the frame.
  test::Noise gen{0x2545F491u};
  for (std::size_t bins : {1u, 2u, 3u, 5u, 8u, 9u, 10u, 17u, 1025u}) {
    for (std::size_t count : {1u, 2u, 4u, 5u, 8u, 11u}) {
      MagnitudeFrames frames(count, std::vector<float>(bins));
      for (auto& frame : frames) {
        for (float& v : frame) {
          const float r = gen.next();
          // Mostly small positive magnitudes, some zeros and negatives, a few peaks.
          v = r < -0.8f ? -r : r < -0.6f ? 0.0f : r > 0.95f ? 300.0f * r : 3.0f * (r + 1.0f);
        }
      }
      for (std::size_t nb : {0u, 1u, 3u, 4u, 7u, 20u}) {
        const DirectFluxes want = direct_fluxes(frames, nb);
        auto log = log_spectral_flux(frames, nb);
        ASSERT_TRUE(log.ok());
        EXPECT_EQ(*log, want.log) << bins << " bins, " << count << " frames, neighbourhood " << nb;
        if (nb == 0) {
          EXPECT_EQ(energy_flux(frames).value(), want.energy) << bins << " bins, " << count << " frames";
          EXPECT_EQ(hfc_flux(frames, 44100).value(), want.hfc) << bins << " bins, " << count << " frames";
        }
      }
    }
  }
}

TEST(NoveltyFluxes, RefuseEmptyOrRaggedFrames) {
  const MagnitudeFrames empty_bins = {{}, {1.0f}};
  const MagnitudeFrames ragged = {{1, 2}, {1, 2}, {1}};
  const std::string ragged_text = "Inconsistent frame lengths: frame 0 has 2 bins, frame 2 has 1 bins";
  EXPECT_EQ(log_spectral_flux(empty_bins, 4).error(), "Empty magnitude frames");
  EXPECT_EQ(energy_flux(empty_bins).error(), "Empty magnitude frames");
  EXPECT_EQ(hfc_flux(empty_bins, 48000).error(), "Empty magnitude frames");
  EXPECT_EQ(log_spectral_flux(ragged, 4).error(), ragged_text);
  EXPECT_EQ(energy_flux(ragged).error(), ragged_text);
  EXPECT_EQ(hfc_flux(ragged, 48000).error(), ragged_text);
  EXPECT_EQ(hfc_flux({{1}, {2}}, 0).error(), "Sample rate must be > 0");
  EXPECT_EQ(hfc_flux({}, 0).error(), "Sample rate must be > 0");
}

TEST(CombineNovelty, BaselineThenSmoothingFromUnsmoothedValues) {
  // One impulse at 10 of 20: the mean over 2 .. 18 is 1/17, so only 10 stays
  // (16/17); smoothing spreads it evenly over 8 .. 12; normalised to 1.
  std::vector<float> impulse(20, 0.0f);
  impulse[10] = 1.0f;
  const std::vector<float> s = combine_novelty(impulse, impulse, impulse);
  ASSERT_EQ(s.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(s[i], (i >= 8 && i <= 12) ? 1.0f : 0.0f, 1e-6f) << i;
  }
}

TEST(CombineNovelty, WeightsAndShortestLength) {
  // Log impulse at 5 (weight 0.5) and energy impulse at 15 (weight 0.3),
  // 30 values; hfc is longer and all zero. After normalisation 1 and 0.6;
  // baselines 1/14 (window 0 .. 13) and 0.6/17 (window 7 .. 23).
  std::vector<float> log(30, 0.0f), energy(30, 0.0f), hfc(31, 0.0f);
  log[5] = 1.0f;
  energy[15] = 1.0f;
  const std::vector<float> s = combine_novelty(log, energy, hfc);
  ASSERT_EQ(s.size(), 30u);
  const double second = (0.6 * 16.0 / 17.0) / (13.0 / 14.0);
  for (std::size_t i = 0; i < 30; ++i) {
    const double want = (i >= 3 && i <= 7) ? 1.0 : (i >= 13 && i <= 17) ? second : 0.0;
    EXPECT_NEAR(s[i], want, 1e-6) << i;
  }
  EXPECT_EQ(combine_novelty(std::vector<float>(3, 1.0f), {}, std::vector<float>(3, 1.0f)).size(), 0u);
  // A single value is its own mean: nothing is left.
  EXPECT_EQ(combine_novelty(std::vector<float>{1.0f}, std::vector<float>{1.0f}, std::vector<float>{1.0f}), (std::vector<float>{0.0f}));
}

TEST(CombineNovelty, WidenToF64KeepsValues) {
  EXPECT_EQ(widen_to_f64(std::vector<float>{0.1f, -2.5f}), (std::vector<double>{0.10000000149011612, -2.5}));
}

TEST(Autocorrelation, NormalisedByOverlapEnergy) {
  // Period 3: lag 3 correlates perfectly; lag 1 gives 3 / sqrt(6 x 5).
  const std::vector<double> o = {1, 1, 0, 1, 1, 0, 1, 1, 0};
  const std::vector<double> from1 = normalized_autocorrelation(o, 1, 3);
  ASSERT_EQ(from1.size(), 5u);
  EXPECT_EQ(from1[0], 0.0);
  EXPECT_DOUBLE_EQ(from1[1], 3.0 / std::sqrt(30.0));
  EXPECT_DOUBLE_EQ(from1[2], 2.0 / std::sqrt(5.0 * 4.0));
  EXPECT_EQ(from1[3], 1.0);
  EXPECT_EQ(from1[4], 0.0);  // one past the end lag stays 0

  const std::vector<double> from2 = normalized_autocorrelation(o, 2, 3);
  EXPECT_EQ(from2[1], 0.0);  // below min_lag stays 0
  EXPECT_EQ(from2[3], 1.0);

  // No energy: correlation 0. Lags past the curve: 0.
  EXPECT_EQ(normalized_autocorrelation(std::vector<double>(8, 0.0), 1, 4),
            (std::vector<double>(6, 0.0)));
  EXPECT_EQ(normalized_autocorrelation(std::vector<double>{1, 1}, 1, 4),
            (std::vector<double>{0, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tolvy::analysis
