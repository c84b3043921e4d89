// The signal stages of the tempo estimation: FFT scale and sign, the Hann
// window, framing, the peak envelope, the three novelty fluxes, their
// combination and the normalised autocorrelation; the kernels that compute
// several of their values at once, bit for bit against plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/autocorrelation.h"
#include "analysis/envelope.h"
#include "analysis/fft.h"
#include "analysis/levels.h"
#include "analysis/novelty.h"
#include "analysis/spectrum.h"
#include "analysis/wav.h"
#include "support/noise.h"
#include "support/sample_mix.h"
#include "support/wav_writer.h"
#include "support/whole_levels.h"
#include "support/whole_spectrum.h"

namespace tolvy::analysis {
namespace {

using test::mix_to_mono;
using test::peak_envelope;
using test::normalize_by_peak;
using test::stft_magnitudes;
using test::fft_forward;
using test::normalized_autocorrelation;
using test::onset_curve;
using test::log_spectral_flux;
using test::energy_flux;
using test::hfc_flux;
using test::combine_novelty;
using test::widen_to_f64;
using analysis::normalized_autocorrelation;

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

// --- Kernels that work on several values at once (frames side by side in
// lanes, lags side by side, lane-wise peaks, windows and magnitudes) against
// plain loops written straight from their definitions, value by value and in
// index order, on decoded WAV files of drum loops, click trains, tones, noise
// and silence. Every value must match bit for bit.

struct Signal {
  std::string name;
  std::vector<float> mono;
  std::uint32_t rate;
};

// Each signal goes through a WAV file and back, so it holds what a scan
// decodes: quantised values, exact zeros, repeated values.
Signal decoded(std::string name, std::vector<float> samples, std::uint16_t channels, std::uint32_t rate,
               bool pcm24) {
  test::WavLayout layout = test::pcm16(std::move(samples), channels, rate);
  if (pcm24) layout.encoding = test::WavEncoding::Pcm24;
  const std::string bytes = test::wav_bytes(layout);
  auto wav = decode_wav(test::as_bytes(bytes));
  EXPECT_TRUE(wav.ok()) << name;
  if (!wav.ok()) return {name, {}, rate};
  return {name, mix_to_mono(wav->samples, wav->channels), rate};
}

std::vector<float> noise(std::size_t n, std::uint32_t seed, float amplitude) {
  test::Noise gen{seed};
  std::vector<float> x(n);
  for (float& v : x) v = amplitude * gen.next();
  return x;
}

std::vector<Signal> signals() {
  std::vector<float> gap = test::drum_loop(110, 3.0, 44100, 7);
  std::fill(gap.begin() + 30000, gap.begin() + 90001, 0.0f);  // silent frames mid-loop
  std::vector<float> stereo_tone = test::sine(331, 1.3, 48000, 2);
  const std::vector<float> hiss = noise(stereo_tone.size(), 0x1234567u, 0.05f);
  for (std::size_t i = 0; i < stereo_tone.size(); ++i) stereo_tone[i] += hiss[i];
  return {
      decoded("drum loop 44.1 kHz", test::drum_loop(123, 2.5, 44100, 3), 1, 44100, false),
      decoded("drum loop 48 kHz, 24 bit", test::drum_loop(171, 1.9, 48000, 9), 1, 48000, true),
      decoded("drum loop with a silent middle", gap, 1, 44100, false),
      decoded("click train", test::clicks(96, 2.1, 22050, 1), 1, 22050, false),
      decoded("stereo tone with hiss", stereo_tone, 2, 48000, true),
      decoded("quiet noise", noise(30011, 0xBADC0DEu, 0.001f), 1, 44100, false),
      decoded("silence", test::silence(9000, 1), 1, 44100, false),
  };
}

void expect_same_bits(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
        << what << " at " << i << ": " << got[i] << " != " << want[i];
  }
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0)
        << what << " at " << i << ": " << got[i] << " != " << want[i];
  }
}

// --- Plain loops, straight from the definitions --------------------------

std::vector<double> plain_envelope(const std::vector<float>& x, std::size_t hop) {
  std::vector<double> env;
  for (std::size_t start = 0; start < x.size(); start += hop) {
    double peak = 0.0;
    for (std::size_t i = start; i < std::min(x.size(), start + hop); ++i) {
      const double a = std::fabs(static_cast<double>(x[i]));
      if (a > peak) peak = a;
    }
    env.push_back(peak);
  }
  return env;
}

std::vector<std::vector<float>> plain_spectrum(const std::vector<float>& x) {
  constexpr std::size_t kSize = 2048;
  constexpr std::size_t kHop = 512;
  std::vector<std::vector<float>> frames;
  if (x.size() < kSize) return frames;
  auto plan = make_fft_plan(kSize);
  EXPECT_TRUE(plan.has_value());
  std::vector<float> frame(kSize);
  std::vector<std::complex<float>> bins(kSize / 2 + 1);
  for (std::size_t j = 0; j <= (x.size() - kSize) / kHop; ++j) {
    for (std::size_t i = 0; i < kSize; ++i) {
      const float w = 0.5f * (1.0f - std::cos((static_cast<float>(i) * 6.2831855f) / 2047.0f));
      frame[i] = x[kHop * j + i] * w;
    }
    EXPECT_TRUE(fft_forward(*plan, frame, bins));
    std::vector<float> mags(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) {
      mags[k] = std::sqrt(bins[k].real() * bins[k].real() + bins[k].imag() * bins[k].imag());
    }
    frames.push_back(std::move(mags));
  }
  return frames;
}

std::vector<double> plain_autocorrelation(const std::vector<double>& o, std::size_t min_lag, std::size_t end_lag) {
  std::vector<double> acf(end_lag + 2, 0.0);
  for (std::size_t lag = min_lag; lag <= end_lag && lag < o.size(); ++lag) {
    double num = 0.0, e1 = 0.0, e2 = 0.0;
    for (std::size_t i = 0; i + lag < o.size(); ++i) {
      num += o[i] * o[i + lag];
      e1 += o[i] * o[i];
      e2 += o[i + lag] * o[i + lag];
    }
    const double den = std::sqrt(e1 * e2);
    acf[lag] = den > 1e-12 ? num / den : 0.0;
  }
  return acf;
}

// --- The comparisons -----------------------------------------------------

TEST(LaneKernels, PeaksEnvelopeAndScalingEqualPlainLoops) {
  int checked = 0;
  for (const Signal& s : signals()) {
    // Odd lengths leave every possible tail after the groups of four.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      std::vector<float> x(s.mono.begin(), s.mono.end() - static_cast<std::ptrdiff_t>(cut));
      const std::string what = s.name + " less " + std::to_string(cut);
      float peak = 0.0f;
      for (float v : x) peak = std::max(peak, std::fabs(v));
      EXPECT_EQ(peak_abs_f32(x), peak) << what;
      for (const std::size_t hop : {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{279}}) {
        expect_same_bits(peak_envelope(x, hop), plain_envelope(x, hop), what + ", hop " + std::to_string(hop));
      }
      if (peak > 0.0f) {
        std::vector<float> scaled(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) scaled[i] = x[i] / peak;
        expect_same_bits(normalize_by_peak(x, peak), scaled, what);
        ++checked;
      }
    }
  }
  EXPECT_GE(checked, 20);
}

TEST(LaneKernels, PeaksIgnoreNaNSamplesWhereverTheyFall) {
  std::vector<float> x = signals()[0].mono;
  x.resize(1031);
  float want = 0.0f;
  for (float v : x) want = std::max(want, std::fabs(v));
  for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{1030}}) {
    std::vector<float> with_nan = x;
    const float lost = std::fabs(with_nan[at]);
    with_nan[at] = std::numeric_limits<float>::quiet_NaN();
    float peak = 0.0f;
    for (float v : with_nan) {
      if (std::fabs(v) > peak) peak = std::fabs(v);
    }
    EXPECT_EQ(peak_abs_f32(with_nan), peak) << at;
    EXPECT_LE(peak, want) << at;
    if (lost < want) {
      EXPECT_EQ(peak, want) << at;
    }
  }
}

TEST(LaneKernels, SpectrumAndOnsetFluxesEqualPlainLoops) {
  int frames_checked = 0;
  SpectrumScratch spectrum;
  NoveltyScratch novelty;
  for (const Signal& s : signals()) {
    float peak = 0.0f;
    for (float v : s.mono) peak = std::max(peak, std::fabs(v));
    const std::vector<float> x = peak > 1e-9f ? normalize_by_peak(s.mono, peak) : s.mono;

    const std::vector<std::vector<float>> want = plain_spectrum(x);
    stft_magnitudes(x, 2048, 512, spectrum);
    ASSERT_EQ(spectrum.frames.count, want.size()) << s.name;
    for (std::size_t j = 0; j < want.size(); ++j) {
      const std::vector<float> got(spectrum.frames.frame(j), spectrum.frames.frame(j) + spectrum.frames.bins);
      expect_same_bits(got, want[j], s.name + " frame " + std::to_string(j));
    }
    frames_checked += static_cast<int>(want.size());

    const DirectFluxes fluxes = direct_fluxes(want, 4);
    ASSERT_TRUE(onset_curve(spectrum.frames, 4, s.rate, novelty)) << s.name;
    expect_same_bits(novelty.log_flux, fluxes.log, s.name + " log flux");
    expect_same_bits(novelty.energy, fluxes.energy, s.name + " energy flux");
    expect_same_bits(novelty.hfc, fluxes.hfc, s.name + " hfc flux");
    expect_same_bits(novelty.onset, combine_novelty(fluxes.log, fluxes.energy, fluxes.hfc), s.name + " onset");
  }
  EXPECT_GT(frames_checked, 300);
}

TEST(LaneKernels, FluxesOfFrameCountsAroundTheGroupsOfFour) {
  // 1 .. 9 frames of a real spectrum, a tone in hiss so that no bin is
  // silent: every number of frames in the last group.
  const Signal s = signals()[4];
  const std::vector<std::vector<float>> all = plain_spectrum(s.mono);
  ASSERT_GE(all.size(), 9u);
  NoveltyScratch novelty;
  for (std::size_t count = 1; count <= 9; ++count) {
    const std::vector<std::vector<float>> frames(all.begin() + 10, all.begin() + 10 + static_cast<std::ptrdiff_t>(count));
    FlatFrames flat;
    flat.count = count;
    flat.bins = frames[0].size();
    for (const auto& f : frames) flat.values.insert(flat.values.end(), f.begin(), f.end());
    const DirectFluxes want = direct_fluxes(frames, 4);
    ASSERT_TRUE(onset_curve(flat, 4, s.rate, novelty));
    expect_same_bits(novelty.log_flux, want.log, std::to_string(count) + " frames, log flux");
    expect_same_bits(novelty.energy, want.energy, std::to_string(count) + " frames, energy flux");
    expect_same_bits(novelty.hfc, want.hfc, std::to_string(count) + " frames, hfc flux");
  }
}

TEST(LaneKernels, AutocorrelationEqualsThePlainTripleSum) {
  SpectrumScratch spectrum;
  NoveltyScratch novelty;
  std::vector<double> acf;
  std::vector<double> energies;
  int curves = 0;
  for (const Signal& s : signals()) {
    stft_magnitudes(s.mono, 2048, 512, spectrum);
    if (spectrum.frames.count < 2 || !onset_curve(spectrum.frames, 4, s.rate, novelty)) continue;
    const std::vector<double> full(novelty.onset.begin(), novelty.onset.end());
    // Curve lengths and lag ranges that leave every number of lags after
    // the groups of four, lags reaching the curve's end and past it.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      if (full.size() <= cut + 4) continue;
      const std::vector<double> o(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut));
      for (const std::size_t min_lag : {std::size_t{0}, std::size_t{2}, std::size_t{25}}) {
        for (const std::size_t end_lag : {min_lag + 3, min_lag + 6, o.size() - 3, o.size() + 2}) {
          normalized_autocorrelation(o, min_lag, end_lag, acf, energies);
          expect_same_bits(acf, plain_autocorrelation(o, min_lag, end_lag),
                           s.name + " n " + std::to_string(o.size()) + " lags " + std::to_string(min_lag) +
                               ".." + std::to_string(end_lag));
        }
      }
      ++curves;
    }
  }
  EXPECT_GE(curves, 16);
}

}  // namespace
}  // namespace tolvy::analysis
