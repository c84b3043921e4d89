// Values handed over a block at a time give, bit for bit, what the whole
// list gives at once, however the blocks fall: peak and RMS, the mini
// waveform (including the f64 fallback for huge float values), the loop
// test and the tempo estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/levels.h"
#include "analysis/loop.h"
#include "analysis/tempo.h"
#include "support/sample_mix.h"
#include "support/wav_writer.h"
#include "support/whole_levels.h"

namespace tolvy::analysis {
namespace {

using test::compute_audio_levels;
using test::reduce_peaks;

// Block lengths to cut a list into: single values, odd lengths, one block.
const std::vector<std::size_t> kBlockLengths = {1, 3, 7, 200, 4096, 1u << 30};

// Calls feed(block) for consecutive blocks of `length`.
void in_blocks(std::span<const float> values, std::size_t length, const std::function<void(std::span<const float>)>& feed) {
  // The last block is cut to what remains: 401 values in blocks of 200 arrive as 200, 200 and 1.
  // An empty list never calls feed, and a length of 0 would never advance.
  for (std::size_t at = 0; at < values.size(); at += length) {
    feed(values.subspan(at, std::min(length, values.size() - at)));
  }
}

struct Values {
  const char* name;
  std::vector<float> values;
  bool wide;  // float samples, which may exceed full scale
};

std::vector<Values> table() {
  std::vector<float> huge = test::sine(300, 0.3, 44100, 1);
  // The square of 2e19 is 4e38, above the largest float (about 3.4e38) but well within a double,
  // so a sum of squares kept in float would overflow here.
  for (std::size_t i = 1000; i < 1200; ++i) huge[i] = 2e19f;
  // NaN and minus infinity sit in the same row, so non-finite values and the overflowing ones pass
  // through the same accumulators.
  huge[5] = std::nanf("");
  huge[6] = -INFINITY;
  return {
      {"empty", {}, false},
      {"three values", {0.5f, -0.25f, 1.0f}, false},
      {"401 values", test::sine(50, 401.0 / 8000, 8000, 1), false},
      {"1000 values", test::sine(60, 1000.0 / 8000, 8000, 1), false},
      {"decaying clicks", test::clicks(90, 3.0, 22050, 1), false},
      {"drum loop", test::drum_loop(128, 4.0, 44100, 3), false},
      {"huge float values", huge, true},
  };
}

TEST(Streaming, MiniWaveformLevelsAndLoopTestEqualTheWholeList) {
  for (const auto& t : table()) {
    const auto whole_mini = reduce_peaks(t.values, kMiniPeakPoints);
    const auto whole_levels = compute_audio_levels(t.values);
    for (double duration : {1.0, 3.0}) {
      const bool whole_loop = looks_like_loop(t.values, duration, std::nullopt);
      for (std::size_t length : kBlockLengths) {
        MiniPeakAccumulator mini;
        // The total count is given before any block arrives; the level accumulator needs no such
        // call. All three are made anew for each block length, so no state carries over.
        mini.begin(t.values.size(), kMiniPeakPoints, t.wide);
        LevelAccumulator levels;
        LoopShape loop;
        loop.begin(t.values.size());
        in_blocks(t.values, length, [&](std::span<const float> b) {
          mini.add(b);
          levels.add(b);
          loop.add(b);
        });
        const std::string where = std::string(t.name) + ", blocks of " + std::to_string(length);
        EXPECT_EQ(mini.finish(), whole_mini) << where;
        const AudioLevelValues got = levels.result();
        // A byte comparison demands the same bits, even for the sign of zero. It would compare
        // padding as well, so AudioLevelValues has to stay free of it.
        EXPECT_EQ(std::memcmp(&got, &whole_levels, sizeof got), 0) << where;
        EXPECT_EQ(loop.looks_like_loop(duration, std::nullopt), whole_loop) << where;
      }
    }
  }
}

TEST(Streaming, TheTempoOfASignalReadInBlocksIsTheWholeSignalsTempo) {
  struct Signal {
    const char* name;
    std::vector<float> samples;
    std::uint32_t rate;
  };
  // The last row is declared at 1000 Hz on purpose: 0.04 s made at 44100 Hz is 1764 samples, which
  // then count as 1.764 s. That is over a second, yet fewer samples than one 2048-sample frame.
  const std::vector<Signal> signals = {
      {"drum loop", test::drum_loop(123, 6.0, 44100, 3), 44100},
      {"clicks at 22.05 kHz", test::clicks(96, 3.0, 22050, 1), 22050},
      {"longer than the window", test::drum_loop(88, 33.0, 16000, 5), 16000},
      {"silence", test::silence(44100 * 2, 1), 44100},
      {"shorter than a spectrum frame", test::clicks(120, 0.04, 44100, 1), 1000},
  };
  int with_tempo = 0;
  TempoScratch scratch;
  for (const auto& s : signals) {
    const double duration = static_cast<double>(s.samples.size()) / s.rate;
    const auto whole = estimate_tempo(s.samples, s.rate, duration);
    if (whole) ++with_tempo;
    // 512 and 65536 are powers of two, while blocks of 777 end at uneven offsets inside the
    // spectrum frames.
    for (std::size_t length : {std::size_t{1} << 9, std::size_t{777}, std::size_t{65536}}) {
      int reads = 0;
      // Each call starts again at the first sample and delivers exactly count samples, so count
      // must not exceed the signal's length.
      const MonoReader reader = [&](std::uint64_t count, const std::function<void(std::span<const float>)>& visit) {
        ++reads;
        in_blocks(std::span<const float>(s.samples).first(count), length, visit);
        return true;
      };
      const auto streamed = estimate_tempo_streamed(reader, s.samples.size(), s.rate, duration, scratch);
      EXPECT_EQ(whole.has_value(), streamed.has_value()) << s.name;
      if (whole && streamed) {
        EXPECT_EQ(*whole, *streamed) << s.name;
      }
      // The estimator may go through the signal twice at most; fewer passes are fine, as for a
      // signal it can turn down by its length.
      EXPECT_LE(reads, 2) << s.name;
    }
    // A reader that reports failure must give no tempo, even though the shared scratch still holds
    // data from the successful runs just before.
    const MonoReader failing = [](std::uint64_t, const std::function<void(std::span<const float>)>&) { return false; };
    EXPECT_FALSE(estimate_tempo_streamed(failing, s.samples.size(), s.rate, duration, scratch)) << s.name;
  }
  EXPECT_GE(with_tempo, 2) << "the table must hold loops the estimator recognises";
}

}  // namespace
}  // namespace tolvy::analysis
