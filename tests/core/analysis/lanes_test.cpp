// The tempo estimation's kernels that work on several values at once (frames
// side by side in lanes, lags side by side, lane-wise peaks, windows and
// magnitudes) against plain loops written straight from their definitions,
// value by value and in index order, on decoded WAV files of drum loops,
// click trains, tones, noise and silence. Every value must match bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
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

namespace tolvy::analysis {
namespace {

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
  // 60001 zeros hold 113 whole spectrum frames, those starting from 59 x 512 = 30208 to 171 x 512
  // = 87552, so the flux kernels meet exact zeros between loud frames.
  std::fill(gap.begin() + 30000, gap.begin() + 90001, 0.0f);  // silent frames mid-loop
  std::vector<float> stereo_tone = test::sine(331, 1.3, 48000, 2);
  const std::vector<float> hiss = noise(stereo_tone.size(), 0x1234567u, 0.05f);
  for (std::size_t i = 0; i < stereo_tone.size(); ++i) stereo_tone[i] += hiss[i];
  // The order matters: tests below take the drum loop as signals()[0] and the tone with hiss as
  // signals()[4].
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
    // memcmp and not ==, as == would take -0.0 for 0.0 and refuse two identical NaNs. A failed
    // ASSERT leaves only this helper, so the caller goes on to its next comparison.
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
  // The last block may be short: ten samples with a hop of 7 give two peaks, over 7 and 3 samples.
  // The hop must be above 0 or the loop never advances.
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
  // 9000 samples give 6952 / 512 = 13, so 14 frames; samples past the last whole frame are
  // dropped. The early return above keeps the subtraction from wrapping round.
  for (std::size_t j = 0; j <= (x.size() - kSize) / kHop; ++j) {
    for (std::size_t i = 0; i < kSize; ++i) {
      // A symmetric Hann window: dividing by 2047, one less than the size, brings both ends to
      // about 0. The product is formed before the division in single precision; another order
      // could change the last bit.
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

struct PlainFluxes {
  std::vector<float> log, energy, hfc;
};

void plain_normalise(std::vector<float>& curve) {
  float peak = 0.0f;
  for (float v : curve) peak = std::max(peak, v);
  // A curve with a peak of at most 1e-10 stays as it is, which avoids 0 / 0 for silence. Others
  // are divided value by value, since multiplying by 1 / peak can round differently.
  if (peak > 1e-10f) {
    for (float& v : curve) v = v / peak;
  }
}

PlainFluxes plain_fluxes(const std::vector<std::vector<float>>& x) {
  PlainFluxes out;
  if (x.size() < 2) return out;
  const std::size_t bins = x[0].size();
  // Written as log(1 + x) and not log1p, because the two can differ in the last bit.
  auto y = [&](std::size_t j, std::size_t k) { return std::log(1.0f + std::max(x[j][k], 0.0f)); };
  // The energy of one frame, with bin k counted k times when weighted, which favours high
  // frequencies and ignores bin 0. The additions run in bin order, as another grouping could round
  // differently.
  auto sum = [&](std::size_t j, bool weighted) {
    float s = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) s += (weighted ? static_cast<float>(k) : 1.0f) * (x[j][k] * x[j][k]);
    return s;
  };
  for (std::size_t j = 1; j < x.size(); ++j) {
    float rises = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) {
      float ref = 0.0f;
      // The largest log magnitude of the previous frame within four bins, cut off at both ends:
      // bin 2 looks at 0 to 6, and with 1025 bins, bin 1023 looks at 1019 to 1024. A peak that
      // moves by up to four bins at the same level therefore adds no rise of its own.
      for (std::size_t i = k >= 4 ? k - 4 : 0; i <= std::min(bins - 1, k + 4); ++i) ref = std::max(ref, y(j - 1, i));
      const float d = std::max(y(j, k) - ref, 0.0f);
      rises += d * d;
    }
    out.log.push_back(std::sqrt(rises));
    // The difference of two frame sums, clipped afterwards, so a fall in one bin offsets a rise in
    // another; the log flux above clips bin by bin.
    out.energy.push_back(std::max(sum(j, false) - sum(j - 1, false), 0.0f));
    out.hfc.push_back(std::max(sum(j, true) - sum(j - 1, true), 0.0f));
  }
  plain_normalise(out.log);
  plain_normalise(out.energy);
  plain_normalise(out.hfc);
  return out;
}

std::vector<double> plain_autocorrelation(const std::vector<double>& o, std::size_t min_lag, std::size_t end_lag) {
  // Lags below min_lag, lags at or past the curve's length and the extra entry end_lag + 1 keep
  // their 0.
  std::vector<double> acf(end_lag + 2, 0.0);
  for (std::size_t lag = min_lag; lag <= end_lag && lag < o.size(); ++lag) {
    double num = 0.0, e1 = 0.0, e2 = 0.0;
    // Both energies cover just the overlap: ten values at lag 3 use o[0..6] for e1 and o[3..9] for
    // e2, so a perfectly repeating curve with some energy reaches 1 at its period.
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
      // Hop 1 never fills a group of four, 7 leaves three over, 256 divides evenly and 279 leaves
      // three as well; the last two are the envelope hops for 44.1 and 48 kHz.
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
  // 1031 is 4 x 257 + 3, so index 1030 falls in the tail, while 0 and 5 sit in the first and
  // second groups of four.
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
    // If the lost sample was itself the peak, the maximum may drop, so equality is demanded only
    // for a smaller one.
    if (lost < want) {
      EXPECT_EQ(peak, want) << at;
    }
  }
}

TEST(LaneKernels, SpectrumAndOnsetFluxesEqualPlainLoops) {
  int frames_checked = 0;
  // Both scratch buffers are reused from signal to signal, so values left by a longer one must not
  // show up in the next.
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

    const PlainFluxes fluxes = plain_fluxes(want);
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
  // `count` frames give count - 1 flux values, 0 to 8 of them, so each remainder after groups of
  // four occurs, and a single frame must yield empty curves.
  for (std::size_t count = 1; count <= 9; ++count) {
    const std::vector<std::vector<float>> frames(all.begin() + 10, all.begin() + 10 + static_cast<std::ptrdiff_t>(count));
    FlatFrames flat;
    flat.count = count;
    flat.bins = frames[0].size();
    for (const auto& f : frames) flat.values.insert(flat.values.end(), f.begin(), f.end());
    const PlainFluxes want = plain_fluxes(frames);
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
      // Keeps `o` at five values or more, so o.size() - 3 below cannot wrap.
      if (full.size() <= cut + 4) continue;
      const std::vector<double> o(full.begin(), full.end() - static_cast<std::ptrdiff_t>(cut));
      for (const std::size_t min_lag : {std::size_t{0}, std::size_t{2}, std::size_t{25}}) {
        // Four lags fill one group and seven leave three over. The other two ends shift with the
        // curve's length, o.size() + 2 lying past its last usable lag. On a short curve o.size() -
        // 3 can be below min_lag, and the result is then all zeros.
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
  // Four lengths per signal at most, so at least four signals must have produced a usable curve.
  EXPECT_GE(curves, 16);
}

}  // namespace
}  // namespace tolvy::analysis
