// estimate_tempo end to end on loops generated here: decaying noise bursts or
// clicks on every beat at a known tempo, accented on each bar's downbeat.
// Expected values are what the estimator's rules give: a whole number (a
// value within 0.35 of one snaps to it, otherwise rounded half away from
// zero) in 60 .. 200, with whole-bar loop lengths preferred.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "analysis/tempo.h"
#include "support/noise.h"

namespace tolvy::analysis {
namespace {

enum class Hit { NoiseBurst, Click };

using test::Noise;

// `seconds` of mono audio at `rate` with a hit on every beat of `bpm` added
// into `out` starting at sample `offset`.
void add_beats(std::vector<float>& out, std::size_t offset, double bpm, std::uint32_t rate,
               double seconds, Hit hit) {
  Noise noise;
  const auto length = static_cast<std::size_t>(std::llround(seconds * rate));
  const std::size_t burst = rate / 20;  // 50 ms, decaying with a 10 ms time constant
  for (int beat = 0;; ++beat) {
    const auto start = static_cast<std::size_t>(std::llround(beat * 60.0 * rate / bpm));
    if (start >= length) break;
    const float accent = beat % 4 == 0 ? 1.0f : 0.6f;
    if (hit == Hit::Click) {
      out[offset + start] += accent;
      continue;
    }
    for (std::size_t i = 0; i < burst && start + i < length; ++i) {
      const float decay = std::exp(-static_cast<float>(i) / (static_cast<float>(rate) * 0.01f));
      out[offset + start + i] += accent * noise.next() * decay;
    }
  }
}

std::vector<float> loop(double bpm, std::uint32_t rate, double seconds, Hit hit = Hit::NoiseBurst) {
  std::vector<float> out(static_cast<std::size_t>(std::llround(seconds * rate)), 0.0f);
  add_beats(out, 0, bpm, rate, seconds, hit);
  return out;
}

double seconds_of(std::span<const float> x, std::uint32_t rate) {
  return static_cast<double>(x.size()) / rate;
}

TEST(EstimateTempo, FourBarLoopsAtKnownTempos) {
  struct Row {
    double bpm;
    std::uint32_t rate;
    Hit hit;
  };
  const Row rows[] = {
      {90, 44100, Hit::NoiseBurst},  {120, 44100, Hit::NoiseBurst}, {128, 44100, Hit::NoiseBurst},
      {140, 44100, Hit::NoiseBurst}, {174, 44100, Hit::NoiseBurst}, {90, 48000, Hit::NoiseBurst},
      {120, 48000, Hit::NoiseBurst}, {128, 48000, Hit::NoiseBurst}, {140, 48000, Hit::NoiseBurst},
      {174, 48000, Hit::NoiseBurst}, {120, 44100, Hit::Click},      {174, 48000, Hit::Click},
  };
  for (const Row& row : rows) {
    const std::vector<float> x = loop(row.bpm, row.rate, 16 * 60.0 / row.bpm, row.hit);
    EXPECT_EQ(estimate_tempo(x, row.rate, seconds_of(x, row.rate)), row.bpm)
        << row.bpm << " BPM at " << row.rate << " Hz" << (row.hit == Hit::Click ? ", clicks" : "");
  }
}

TEST(EstimateTempo, OctaveAndWholeBarPreferences) {
  // 75 BPM over four bars (12.8 s): 75 and 150 are both whole-bar tempos (4
  // and 8 bars); 150 wins on the prior around 155 (key 0.499 against 0.468).
  const std::vector<float> slow = loop(75, 44100, 12.8);
  EXPECT_EQ(estimate_tempo(slow, 44100, 12.8), 150.0);
  // Without a duration the bar candidates are skipped and the beat stays 75.
  EXPECT_EQ(estimate_tempo(slow, 44100, 0.0), 75.0);
  // 60 BPM lies on the edge of the lag range; its double is taken.
  const std::vector<float> sixty = loop(60, 48000, 16.0);
  EXPECT_EQ(estimate_tempo(sixty, 48000, 16.0), 120.0);
}

TEST(EstimateTempo, FractionalTemposComeOutWhole) {
  struct Row {
    double bpm;
    double want;
  };
  for (const Row& row : {Row{127.3, 127.0}, Row{95.6, 96.0}, Row{171.7, 172.0}}) {
    const std::vector<float> x = loop(row.bpm, 44100, 10.0);
    EXPECT_EQ(estimate_tempo(x, 44100, 0.0), row.want) << row.bpm;
  }
}

TEST(EstimateTempo, QuietLoopIsScaledToFullRange) {
  std::vector<float> x = loop(128, 44100, 7.5);
  for (float& v : x) v *= 0.01f;
  EXPECT_EQ(estimate_tempo(x, 44100, 7.5), 128.0);
}

TEST(EstimateTempo, NoTempo) {
  struct Row {
    const char* name;
    std::vector<float> samples;
    std::uint32_t rate;
  };
  std::vector<float> tone(4 * 44100);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 44100.0f);
  }
  std::vector<float> noise(4 * 44100);
  Noise gen;
  for (float& v : noise) v = gen.next();
  const std::vector<float> clicks = loop(174, 44100, 4.0);
  const Row rows[] = {
      {"sample rate 0", clicks, 0},
      {"under one second", std::vector<float>(clicks.begin(), clicks.begin() + 44099), 44100},
      // One second: 83 frames, 82 onset values, autocorrelation end 79 < 87.
      {"exactly one second", loop(174, 44100, 1.0), 44100},
      {"silence", std::vector<float>(4 * 44100, 0.0f), 44100},
      {"steady tone", tone, 44100},
      {"steady noise", noise, 44100},
      {"no samples", {}, 44100},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(estimate_tempo(row.samples, row.rate, seconds_of(row.samples, 44100)), std::nullopt)
        << row.name;
  }
  // 1.2 s is enough for the lag range (autocorrelation end 96).
  const std::vector<float> short_loop = loop(174, 44100, 1.2);
  EXPECT_EQ(estimate_tempo(short_loop, 44100, 1.2), 174.0);
}

TEST(EstimateTempo, OnlyTheFirstThirtySecondsCount) {
  constexpr std::uint32_t kRate = 44100;
  // 30 s at 120 BPM, then 10 s of a different, louder beat.
  std::vector<float> x(40 * kRate, 0.0f);
  add_beats(x, 0, 120, kRate, 30.0, Hit::NoiseBurst);
  add_beats(x, 30 * kRate, 174, kRate, 10.0, Hit::Click);
  for (std::size_t i = 30 * kRate; i < x.size(); ++i) x[i] *= 4.0f;
  const auto whole = estimate_tempo(x, kRate, 40.0);
  EXPECT_EQ(whole, 120.0);
  EXPECT_EQ(whole, estimate_tempo(std::span<const float>(x).first(30 * kRate), kRate, 40.0));

  // Beats only after 30 s: the analysed part is silent.
  std::vector<float> late(40 * kRate, 0.0f);
  add_beats(late, 30 * kRate, 120, kRate, 10.0, Hit::NoiseBurst);
  EXPECT_EQ(estimate_tempo(late, kRate, 40.0), std::nullopt);
}

TEST(EstimateTempo, NonFiniteSamplesNeverGiveAnOutOfRangeTempo) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (float bad : {kNaN, kInf, -kInf}) {
    std::vector<float> x = loop(120, 44100, 8.0);
    for (std::size_t i = 0; i < x.size(); i += 997) x[i] = bad;
    const auto tempo = estimate_tempo(x, 44100, 8.0);
    if (tempo) {
      EXPECT_GE(*tempo, 60.0);
      EXPECT_LE(*tempo, 200.0);
      EXPECT_EQ(*tempo, std::round(*tempo));
    }
  }
}

}  // namespace
}  // namespace tolvy::analysis
