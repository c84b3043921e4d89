// The scoring stages of the tempo estimation: lag range, prior, harmonic lag
// score, best lag and its refinement, ratio and three-against-two
// corrections, whole-bar candidates, the pre-checks and the final rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "analysis/bar_candidates.h"
#include "analysis/beat_period.h"
#include "analysis/numeric.h"
#include "analysis/tempo.h"
#include "analysis/tempo_candidates.h"

namespace tolvy::analysis {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A made-up frame rate of 6000 frames per minute: lag L is tempo 6000 / L.
constexpr double kFpm = 6000.0;
// At kFpm the lags searched run from 200 BPM (6000 / 30) to 60 BPM (6000 / 100), and the
// correlation ends at lag 300.
constexpr LagRange kLags{30, 100, 300};

std::vector<double> acf_with(std::initializer_list<std::pair<std::size_t, double>> values,
                             double fill = 0.0) {
  // Index 301 is the last valid one, and a listed lag is not checked against it. Listed values
  // replace `fill`.
  std::vector<double> acf(kLags.acf_end + 2, fill);
  for (auto [lag, v] : values) acf[lag] = v;
  return acf;
}

// Full correlation at every multiple of 40 (150 BPM) and nowhere else.
std::vector<double> beat_at_40() {
  return acf_with({{40, 1}, {80, 1}, {120, 1}, {160, 1}, {200, 1}, {240, 1}, {280, 1}});
}

// The order is total: +0 ranks above -0 and NaN above +infinity, so a comparison is decided even
// for those. Counts drop the fraction (86.9 gives 86), take negatives and NaN as 0 and saturate at
// the largest size_t, since a plain cast of such values would be undefined.
TEST(Numeric, TotalOrderCountsAndMaxima) {
  EXPECT_TRUE(total_order_at_least(0.0, -0.0));
  EXPECT_FALSE(total_order_at_least(-0.0, 0.0));
  EXPECT_TRUE(total_order_at_least(kNaN, kInf));
  EXPECT_TRUE(total_order_at_least(-1.0, -kInf));
  EXPECT_TRUE(total_order_at_least(2.0, 2.0));
  EXPECT_FALSE(total_order_at_least(-2.0, -1.0));
  EXPECT_EQ(to_count(86.9), 86u);
  EXPECT_EQ(to_count(-3.0), 0u);
  EXPECT_EQ(to_count(kNaN), 0u);
  EXPECT_EQ(to_count(kInf), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(round_half_away(2.5), 3.0);
  EXPECT_EQ(round_half_away(-2.5), -3.0);
  EXPECT_EQ(max_ignoring_nan(kNaN, 1.0), 1.0);
  EXPECT_EQ(max_ignoring_nan(1.0, kNaN), 1.0);
}

TEST(LagRange, FramesPerMinuteAndLagsPerRate) {
  // The rates fit 60 x rate / 512: 60 x 44100 / 512 = 5167.96875.
  EXPECT_EQ(frames_per_minute(44100), 5167.96875);
  EXPECT_EQ(frames_per_minute(48000), 5625.0);

  struct Row {
    const char* name;
    double fpm;
    std::size_t curve;
    std::optional<LagRange> want;
  };
  // The expected lags fit 200 and 60 BPM rounded outwards: 5167.97 / 200 = 25.8 gives 25 and
  // 5167.97 / 60 = 86.1 gives 87. acf_end fits the smaller of 4 x max_lag + 2 and the curve length
  // less 3, so 99 onsets end at 96, not 350. It has to exceed max_lag: 90 onsets give 87, which is
  // refused.
  const Row rows[] = {
      {"44.1 kHz, long curve", 5167.96875, 1000, LagRange{25, 87, 350}},
      {"48 kHz, long curve", 5625.0, 1000, LagRange{28, 94, 378}},
      {"44.1 kHz, 1.2 s (99 onsets)", 5167.96875, 99, LagRange{25, 87, 96}},
      {"44.1 kHz, 1 s (82 onsets)", 5167.96875, 82, std::nullopt},  // acf_end 79 < 87
      {"44.1 kHz, acf_end equals max_lag", 5167.96875, 90, std::nullopt},
      {"too few values", 5167.96875, 2, std::nullopt},
      {"rate too low for a range", frames_per_minute(1000), 1000, std::nullopt},
  };
  for (const Row& row : rows) {
    const auto got = lag_range(row.fpm, row.curve);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.name;
    if (!got) continue;
    EXPECT_EQ(got->min_lag, row.want->min_lag) << row.name;
    EXPECT_EQ(got->max_lag, row.want->max_lag) << row.name;
    EXPECT_EQ(got->acf_end, row.want->acf_end) << row.name;
  }
}

TEST(TempoPrior, LogNormalAround155) {
  EXPECT_EQ(tempo_prior(155.0), 1.0);
  const double one_width_up = 155.0 * std::exp2(0.85);
  EXPECT_NEAR(tempo_prior(one_width_up), std::exp(-0.5), 1e-12);
  EXPECT_NEAR(tempo_prior(155.0 / std::exp2(0.85)), std::exp(-0.5), 1e-12);
  // 77.5 is one octave below 155, so the deviation is 1 / 0.85 widths and the prior about 0.50.
  EXPECT_DOUBLE_EQ(tempo_prior(77.5), std::exp(-0.5 / (0.85 * 0.85)));
  EXPECT_LT(tempo_prior(60.0), tempo_prior(200.0));
}

TEST(LagScore, HarmonicsNormsAndOffBeatPenalty) {
  struct Row {
    const char* name;
    std::vector<double> acf;
    std::size_t lag;
    double want;  // with fpm = 155 x lag, so the prior is 1
  };
  // Harmonics L, 2L, 3L and 4L weigh 1, 1/2, 1/3 and 1/4, divided by the sum of the weights in
  // reach; 0.3 of a positive off-beat value is then taken away. In the odd-lag row acf[4] = 1 is a
  // decoy: using it would subtract 0.3 instead of 0.15.
  const Row rows[] = {
      // (1 + 0.5 + 1/3 + 0.25) / 2.0833 = 1, less 0.3 x acf[3] = 0.15.
      {"all four harmonics", {0, 0, 1, 0.5, 1, 0, 1, 0, 1, 0}, 2, 0.85},
      // 3L + 1 = 7 reaches the length: two harmonics, norm 1.5.
      {"two harmonics", {0, 0, 1, 0.5, 1, 0}, 2, 0.85},
      // Only the lag itself; a negative off-beat is not a penalty.
      {"one harmonic", {0, 0, 0.8, -0.4, 0}, 2, 0.8},
      // The off-beat index 3 is the last entry: no penalty.
      {"off-beat out of reach", {0, 0, 0.8, 0.5}, 2, 0.8},
      // Odd lag: the off-beat is ceil(4.5) = 5, not 4 (3L + 1 = 10 stops at 2L).
      {"odd lag off-beat", {0, 0, 0, 1, 1, 0.5, 0, 0, 0, 0}, 3, (1.0 / 1.5) - 0.15},
      // The lag's neighbour is past the end: the most negative finite value.
      {"lag at the end", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 9, -1.7976931348623157e308},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(lag_score(row.acf, row.lag, 155.0 * static_cast<double>(row.lag)), row.want, 1e-12)
        << row.name;
  }
  // The prior scales the score: lag 2 at 310 vs 620 frames per minute.
  const std::vector<double> acf = {0, 0, 0.8, 0, 0};
  EXPECT_DOUBLE_EQ(lag_score(acf, 2, 620.0), 0.8 * tempo_prior(310.0));
}

TEST(BestLag, HighestScoreTiesToTheLargerLag) {
  const std::vector<double> zeros = acf_with({});
  const BeatContext flat{zeros, kLags, kFpm};
  EXPECT_EQ(best_lag(flat), 99u);  // every score is 0: the largest lag searched
  // The best score has a floor of 1e-6, so it stays above zero even without correlation.
  EXPECT_EQ(best_lag_score(flat), 1e-6);

  const std::vector<double> beat = beat_at_40();
  const BeatContext ctx{beat, kLags, kFpm};
  // Lag 80 also falls on beats, but its off-beat, lag 120, correlates too: 0.7 x prior(75) = 0.33
  // against nearly 1 for lag 40.
  EXPECT_EQ(best_lag(ctx), 40u);
  EXPECT_EQ(best_lag_score(ctx), lag_score(beat, 40, kFpm));
}

// Both ends of the lag range count here, while `best_lag` stops short of max_lag. The threshold
// 0.25 is exact in binary, so the row on it tests the comparison and not rounding.
TEST(Periodicity, PeakCorrelationOverTheClosedLagRange) {
  struct Row {
    const char* name;
    std::size_t lag;
    double value;
    bool want;
  };
  const Row rows[] = {
      {"exactly 0.25", 50, 0.25, true},      {"just under", 50, 0.2499, false},
      {"at min_lag", 30, 0.3, true},         {"at max_lag", 100, 0.3, true},
      {"below min_lag", 29, 1.0, false},     {"above max_lag", 101, 1.0, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_periodic(acf_with({{row.lag, row.value}}), kLags), row.want) << row.name;
  }
}

TEST(ParabolicOffset, RefinesAndClamps) {
  struct Row {
    const char* name;
    double y0, y1, y2;
    double want;
  };
  // The offset is 0.5 (y0 - y2) / (y0 - 2 y1 + y2), held within half a lag. For 0, 0.1, 1 it is
  // -0.5 / 0.8 = -0.625, cut to -0.5. The last row has a curvature of only 1e-13; dividing by it
  // would give -0.5, so tiny curvatures yield 0, which also covers 0 / 0 in the flat row.
  const Row rows[] = {
      {"symmetric peak", 0.5, 1.0, 0.5, 0.0},
      {"leaning right", 0.5, 1.0, 0.75, 0.5 * (0.5 - 0.75) / (0.5 - 2.0 + 0.75)},
      {"exactly the clamp", 0.0, 0.0, 1.0, -0.5},
      {"clamped", 0.0, 0.1, 1.0, -0.5},
      {"clamped up", 1.0, 0.1, 0.0, 0.5},
      {"flat", 1.0, 1.0, 1.0, 0.0},
      {"curvature under the floor", 0.5, 0.5, 0.5 + 1e-13, 0.0},
  };
  for (const Row& row : rows) {
    const std::vector<double> acf = {row.y0, row.y1, row.y2};
    EXPECT_DOUBLE_EQ(parabolic_offset(acf, 1), row.want) << row.name;
  }
}

TEST(RatioCandidates, ScoreOnlyInsideTempoAndLagRange) {
  const std::vector<double> beat = beat_at_40();
  const BeatContext ctx{beat, {50, 100, 300}, 10000.0};
  struct Row {
    const char* name;
    double c;
    std::optional<std::size_t> lag;
  };
  // At 10000 frames per minute the lag is 10000 / c, rounded, and must lie strictly between 50 and
  // 100: 10000 / 199 = 50.25 rounds to 50 and is refused, 10000 / 196 = 51.02 gives 51.
  const Row rows[] = {
      {"below 60 BPM", 59.9, std::nullopt},
      {"above 200 BPM", 200.1, std::nullopt},
      {"lag on max_lag", 100.0, std::nullopt},
      {"lag just inside max", 101.0, 99},
      {"lag on min_lag", 200.0, std::nullopt},
      {"rounds onto min_lag", 199.0, std::nullopt},
      {"lag just inside min", 196.0, 51},
  };
  for (const Row& row : rows) {
    const auto got = score_tempo_candidate(row.c, ctx);
    ASSERT_EQ(got.has_value(), row.lag.has_value()) << row.name;
    if (got) {
      EXPECT_EQ(*got, lag_score(beat, *row.lag, 10000.0)) << row.name;
    }
  }
}

TEST(RatioCandidates, PickTheBestMultiple) {
  const std::vector<double> beat = beat_at_40();
  const BeatContext ctx{beat, kLags, kFpm};
  // 75 BPM is lag 80; its double, lag 40, carries every harmonic.
  EXPECT_EQ(pick_ratio_candidate(75.0, ctx), 150.0);
  // Already right: 0.5 x 150 (lag 80) loses; 225 and above are out of range.
  EXPECT_EQ(pick_ratio_candidate(150.0, ctx), 150.0);

  const std::vector<double> zeros = acf_with({});
  const BeatContext flat{zeros, kLags, kFpm};
  // Equal scores: the last ratio in range wins (75 -> 150; 60 -> 180, as
  // 60 itself is lag 100, outside).
  EXPECT_EQ(pick_ratio_candidate(75.0, flat), 150.0);
  // Triple 60 is 180, lag 33, still in range; triple 75 would be 225, above 200, which is why 75
  // stops at its double.
  EXPECT_EQ(pick_ratio_candidate(60.0, flat), 180.0);
  // No multiple in range: the raw tempo.
  EXPECT_EQ(pick_ratio_candidate(500.0, flat), 500.0);
}

TEST(ThreeAgainstTwo, LiftsWhenTwoThirdsOfTheLagCorrelates) {
  struct Row {
    const char* name;
    double tempo;
    std::vector<double> acf;
    LagRange lags;
    double want;
  };
  // A lift needs the value at two thirds of the lag to reach both 0.25 and 0.82 of the value at
  // the lag, 1.5 x tempo to stay within 200 and the shorter lag to exceed min_lag. In the last row
  // the offset is 0.25 / -1.5 = -1/6, so lag 39.83 gives 150.6 BPM and not 150.
  const Row rows[] = {
      // 100 BPM is lag 60; 2/3 of it is lag 40 (150 BPM).
      {"strong at 2/3", 100.0, acf_with({{40, 0.9}, {60, 1.0}}), kLags, 150.0},
      {"exactly 0.82 of the lag", 100.0, acf_with({{40, 0.82}, {60, 1.0}}), kLags, 150.0},
      {"under 0.82 of the lag", 100.0, acf_with({{40, 0.8}, {60, 1.0}}), kLags, 100.0},
      {"under 0.25", 100.0, acf_with({{40, 0.2}, {60, 0.1}}), kLags, 100.0},
      {"1.5 x tempo above 200", 140.0, acf_with({{29, 1.0}, {43, 1.0}}), kLags, 140.0},
      {"2/3 lag on min_lag", 100.0, acf_with({{40, 1.0}, {60, 1.0}}), LagRange{40, 100, 300}, 100.0},
      // Lag 61: ceil(122 / 3) = 41, refined with neighbours 0 -> exactly 6000 / 41.
      {"ceiling of 2/3", kFpm / 61.0, acf_with({{41, 1.0}, {61, 1.0}}), kLags, kFpm / 41.0},
      // Refined around lag 40 with its neighbours 0.5 and 0.
      {"refined", 100.0, acf_with({{39, 0.5}, {40, 1.0}, {60, 1.0}}), kLags,
       kFpm / (40.0 + 0.5 * 0.5 / (0.5 - 2.0))},
  };
  for (const Row& row : rows) {
    const BeatContext ctx{row.acf, row.lags, kFpm};
    EXPECT_DOUBLE_EQ(correct_three_against_two(row.tempo, ctx), row.want) << row.name;
  }
}

TEST(BarCandidates, WholeBarTemposInRange) {
  struct Row {
    const char* name;
    double duration;
    std::vector<double> want;
  };
  // A bar is four beats, so the tempo is 240 x bars / duration, kept from 60 to 200 BPM. Only
  // powers of two count: three bars in 4 s would give 180, which is absent. The largest is 32: 64
  // bars in 100 s would be 153.6, also absent.
  const Row rows[] = {
      {"4 s: 1 and 2 bars", 4.0, {60.0, 120.0}},
      {"3 s: 1 and 2 bars", 3.0, {80.0, 160.0}},
      {"1 s: half a bar", 1.0, {120.0}},
      {"16 s: 4 and 8 bars", 16.0, {60.0, 120.0}},
      {"100 s: 32 bars only", 100.0, {76.8}},
      {"zero length", 0.0, {}},
      {"negative length", -4.0, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(bar_length_candidates(row.duration), row.want) << row.name;
}

TEST(BarCandidates, SupportIsAShareOfTheBestScore) {
  const std::vector<double> beat = beat_at_40();
  const BeatContext ctx{beat, kLags, kFpm};
  const double best = best_lag_score(ctx);
  EXPECT_TRUE(is_bar_candidate_supported(150.0, ctx, best));   // lag 40
  EXPECT_FALSE(is_bar_candidate_supported(75.0, ctx, best));   // lag 80: 0.7 x prior(75)
  EXPECT_TRUE(is_bar_candidate_supported(75.0, ctx, 0.5));     // ... enough against 0.5
  EXPECT_FALSE(is_bar_candidate_supported(60.0, ctx, 1e-6));   // lag 100: outside
  const double exact = lag_score(beat, 80, kFpm) / kBarSupport;
  EXPECT_TRUE(is_bar_candidate_supported(75.0, ctx, exact * (1.0 - 1e-12)));

  const std::vector<double> candidates = {60.0, 75.0, 150.0};
  EXPECT_EQ(first_supported_bar_candidate(candidates, ctx, best), 2u);
  EXPECT_EQ(first_supported_bar_candidate(candidates, ctx, 0.5), 1u);
  EXPECT_EQ(first_supported_bar_candidate(candidates, ctx, 10.0), std::nullopt);
}

TEST(BarCandidates, PickByPriorAndDistanceFromTheBeatTempo) {
  // Every lag correlates equally: any candidate inside the lag range is supported.
  const std::vector<double> even = acf_with({}, 0.5);
  const BeatContext ctx{even, kLags, kFpm};
  const std::vector<double> eighty_160 = {80.0, 160.0};
  // key(80) = prior(80) = 0.53 beats key(160) = prior(160) / 2 = 0.50 at B = 80.
  EXPECT_EQ(pick_bar_candidate(eighty_160, ctx, 1e-6, 80.0), 80.0);
  EXPECT_EQ(pick_bar_candidate(eighty_160, ctx, 1e-6, 160.0), 160.0);
  // Equal keys (both 0 with B = +inf): the later candidate.
  EXPECT_EQ(pick_bar_candidate(eighty_160, ctx, 1e-6, kInf), 160.0);
  EXPECT_DOUBLE_EQ(bar_candidate_key(80.0, 160.0), tempo_prior(80.0) / 2.0);
  // The prior is taken at the whole tempo, 80 for 80.4, and a candidate equal to the beat tempo
  // keeps it undivided.
  EXPECT_DOUBLE_EQ(bar_candidate_key(80.4, 80.4), tempo_prior(80.0));

  // A 4-second loop at 5000 frames per minute: 60 BPM is lag 83, 120 BPM lag 42.
  const std::vector<double> sixty_120 = bar_length_candidates(4.0);
  const BeatContext both{even, kLags, 5000.0};
  // Being the beat tempo is not enough: prior(60) = 0.27 loses to prior(120) / 2 = 0.45.
  EXPECT_EQ(pick_bar_candidate(sixty_120, both, 1e-6, 60.0), 120.0);
  const std::vector<double> only_83 = acf_with({{83, 1.0}});
  const BeatContext only_sixty{only_83, kLags, 5000.0};
  const double sixty_score = lag_score(only_83, 83, 5000.0);
  ASSERT_GT(sixty_score, 0.0);
  // Lag 42 has no correlation, so 120 BPM scores 0 and is unsupported although it equals the beat
  // tempo.
  EXPECT_EQ(pick_bar_candidate(sixty_120, only_sixty, sixty_score, 120.0), 60.0);
  EXPECT_EQ(pick_bar_candidate(sixty_120, only_sixty, 10.0, 120.0), std::nullopt);
}

TEST(PreChecks, EnvelopeHopTransientsAndOnsets) {
  // The values fit rate / 172 rounded half away from zero, with at least 1: 48000 / 172 = 279.07,
  // 258 / 172 = 1.5 and 85 / 172 = 0.49. A hop of 0 would never advance through the samples.
  EXPECT_EQ(envelope_hop(44100), 256u);
  EXPECT_EQ(envelope_hop(48000), 279u);
  EXPECT_EQ(envelope_hop(258), 2u);  // 1.5 rounds away from zero
  EXPECT_EQ(envelope_hop(85), 1u);
  EXPECT_EQ(envelope_hop(0), 1u);

  struct Row {
    const char* name;
    std::vector<double> env;
    bool want;
  };
  // Three rises over 0.08 of the peak are needed, in at least eight values, with the peak above
  // 1e-12. Being relative, the limit lets peaks of 1e-3 pass; a steady level has just one rise.
  const Row rows[] = {
      {"three rises", {0, 1, 0, 1, 0, 1, 0, 0}, true},
      {"two rises", {0, 1, 0, 1, 0, 0, 0, 0}, false},
      {"seven values", {0, 1, 0, 1, 0, 1, 0}, false},
      {"silent", std::vector<double>(8, 0.0), false},
      {"peak on the floor", {0, 1e-12, 0, 1e-12, 0, 1e-12, 0, 0}, false},
      {"quiet but above the floor", {0, 2e-12, 0, 2e-12, 0, 2e-12, 0, 0}, true},
      {"rises relative to the peak", {0, 1e-3, 0, 1e-3, 0, 1e-3, 0, 0}, true},
      {"a rise of exactly 0.08 does not count", {0, 1, 0, 1, 0, 0.08, 0, 0}, false},
      {"just over 0.08 does", {0, 1, 0, 1, 0, 0.0800001, 0, 0}, true},
      {"a steady level", {0, 1, 1, 1, 1, 1, 1, 1}, false},
  };
  for (const Row& row : rows) EXPECT_EQ(has_transients(row.env), row.want) << row.name;

  // Here the values themselves count, not their rises, and the limit 0.08 is absolute: a limit
  // relative to the peak of 0.09 would let the third value of the next line through.
  EXPECT_TRUE(has_onsets(std::vector<double>{0.09, 0.09, 0.09, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(has_onsets(std::vector<double>{0.09, 0.09, 0.08, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(has_onsets(std::vector<double>{1, 1, 1, 1, 1, 1, 1}));
}

TEST(FinishTempo, SnapsWithin035ThenRounds) {
  struct Row {
    double tempo;
    std::optional<double> want;
  };
  // The range check comes between snapping and rounding: 59.66 is within 0.35 of 60 and snaps,
  // while 59.6 is refused although it would round to 60. Inside the range 120.5 goes up to 121.
  const Row rows[] = {
      {59.7, 60.0},  {59.66, 60.0},          {59.6, std::nullopt}, {200.3, 200.0},
      {200.4, std::nullopt}, {120.4, 120.0}, {120.5, 121.0},       {119.5, 120.0},
      {60.0, 60.0},  {200.0, 200.0},         {kNaN, std::nullopt}, {kInf, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(finish_tempo(row.tempo), row.want) << row.tempo;
}

}  // namespace
}  // namespace tolvy::analysis
