/*
 * Measures a WAV stream in one pass and then estimates its tempo. Blocks read by measure_wav feed
 * the level, mini waveform and loop sums, and the opening frames may be mixed into scratch.mono.
 * wav_tempo uses that mix or streams the window again, so it needs the facts of the same stream
 * and, when the window is held, the same scratch with scratch.mono untouched in between.
 * read_audio_levels takes a shorter path for levels alone.
 */
#include "analysis/file_analysis.h"

#include <algorithm>

#include "analysis/numeric.h"
#include "analysis/tempo.h"

namespace tolvy::analysis {

namespace {

// As the tempo estimation counts its window.
constexpr double kTempoWindowSeconds = 30.0;

}  // namespace

std::uint64_t tempo_window_frames(const WavHeader& header, std::uint64_t frames) {
  // At 44100 Hz the limit is 1323000 frames; a file of 441000 frames is shorter and is its own
  // window.
  return std::min<std::uint64_t>(frames, to_count(kTempoWindowSeconds * static_cast<double>(header.sample_rate)));
}

Result<WavFacts> measure_wav(const WavStream& stream, bool keep_window, AnalysisScratch& scratch) {
  const WavHeader& h = stream.header();
  WavFacts facts;
  facts.frames = stream.frames();
  const std::uint64_t window = tempo_window_frames(h, facts.frames);
  // The window is held whole or not at all, so wav_tempo never sees a truncated mix.
  facts.window_held = keep_window && window <= scratch.held_window_frames;
  // The pass below only appends, so an earlier file's mix must go first.
  scratch.mono.clear();

  LevelAccumulator levels;
  MiniPeakAccumulator mini;
  mini.begin(facts.frames, kMiniPeakPoints, h.sample_format == SampleFormat::Float);
  facts.loop.begin(facts.frames);
  std::vector<float>& mono = scratch.mono;
  TOLVY_TRY(stream.read(facts.frames, scratch.blocks,
                        [&](std::span<const float> samples, std::span<const float> peaks, std::uint64_t first) {
                          levels.add(samples);
                          mini.add(peaks);
                          facts.loop.add(peaks);
                          if (facts.window_held && first < window) {
                            // Trims the block that crosses the window's end: with a window of 1000
                            // and a block of 256 frames at 900, n is 100. The test first < window
                            // keeps the subtraction from wrapping.
                            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(peaks.size(), window - first));
                            if (h.channels < 2) {
                              mono.insert(mono.end(), samples.begin(), samples.begin() + n);
                            } else {
                              // The samples are interleaved, so n frames span n * channels values.
                              append_average_channels(samples.first(n * h.channels), h.channels, mono);
                            }
                          }
                        }));
  facts.levels = levels.result();
  facts.peaks_mini = mini.finish();
  return facts;
}

std::optional<double> wav_tempo(const WavStream& stream, const WavFacts& facts, AnalysisScratch& scratch) {
  const WavHeader& h = stream.header();
  const double duration = facts.duration(h);
  if (facts.window_held) return estimate_tempo(scratch.mono, h.sample_rate, duration, scratch.tempo);
  // The window is read again, once for its levels and once for its spectrum;
  // each block's mono mix is made in a buffer of one block.
  const MonoReader reread = [&](std::uint64_t count, const std::function<void(std::span<const float>)>& visit) {
    const Status s = stream.read(count, scratch.blocks,
                                 [&](std::span<const float> samples, std::span<const float>, std::uint64_t) {
                                   if (h.channels < 2) {
                                     visit(samples);
                                     return;
                                   }
                                   // Emptied for each block, so the visitor gets this block's mix
                                   // alone and must finish with it before the next one.
                                   scratch.mono.clear();
                                   append_average_channels(samples, h.channels, scratch.mono);
                                   visit(scratch.mono);
                                 });
    // The reader's error text ends here; the estimator learns only that reading failed.
    return s.ok();
  };
  return estimate_tempo_streamed(reread, facts.frames, h.sample_rate, duration, scratch.tempo);
}

Result<AudioLevelValues> read_audio_levels(const std::string& path) {
  TOLVY_ASSIGN(WavStream stream, WavStream::open(path));
  WavBlocks blocks;
  LevelAccumulator levels;
  TOLVY_TRY(stream.read(stream.frames(), blocks,
                        [&](std::span<const float> samples, std::span<const float>, std::uint64_t) { levels.add(samples); }));
  return levels.result();
}

}  // namespace tolvy::analysis
