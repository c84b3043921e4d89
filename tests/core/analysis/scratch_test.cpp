// Buffers kept from file to file change no answer: a scratch reused across
// signals of different lengths, rates and channel counts gives, bit for bit,
// what a fresh computation gives, and a reused decode buffer reads each file
// as a fresh load does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/levels.h"
#include "analysis/scratch.h"
#include "analysis/spectrum.h"
#include "analysis/tempo.h"
#include "analysis/wav.h"
#include "support/sample_mix.h"
#include "support/temp.h"
#include "support/wav_writer.h"
#include "support/whole_levels.h"
#include "support/whole_spectrum.h"

namespace tolvy::analysis {
namespace {

using test::mix_to_mono;
using test::mono_view;
using test::stft_magnitudes;

// One row of the table; rate goes to the estimator with the samples, and name appears in failure
// messages.
struct Signal {
  const char* name;
  std::vector<float> samples;
  std::uint32_t rate;
};

// The order matters, because a shared scratch is left holding the previous row's data. A 12 s loop
// is followed by a 2 s one, so stale values past the shorter end would show, and the first loop
// returns last, after shorter, longer and silent signals have used the buffers.
std::vector<Signal> signals() {
  return {
      {"long drum loop", test::drum_loop(123, 12.0, 44100, 3), 44100},
      {"short click loop", test::clicks(96, 2.0, 22050, 1), 22050},
      {"48 kHz drum loop", test::drum_loop(171, 4.0, 48000, 9), 48000},
      {"tone", test::sine(440, 3.0, 44100, 1), 44100},
      {"silence", test::silence(44100 * 2, 1), 44100},
      {"too short", test::clicks(120, 0.5, 44100, 1), 44100},
      {"30 s and more", test::drum_loop(88, 33.0, 22050, 5), 22050},
      {"drum loop again", test::drum_loop(123, 12.0, 44100, 3), 44100},
  };
}

// Two empty results match, and one empty against one set does not. Comparing bytes rather than
// using == tells 0.0 from -0.0 and lets a NaN match an identical NaN.
bool same_bits(std::optional<double> a, std::optional<double> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

TEST(AnalysisScratch, AReusedTempoScratchGivesTheFreshAnswers) {
  TempoScratch scratch;
  int with_tempo = 0;
  for (const auto& s : signals()) {
    const double duration = static_cast<double>(s.samples.size()) / s.rate;
    const auto fresh = estimate_tempo(s.samples, s.rate, duration);
    const auto reused = estimate_tempo(s.samples, s.rate, duration, scratch);
    EXPECT_TRUE(same_bits(fresh, reused)) << s.name;
    // Counted because two empty results also compare equal: without at least three real tempos the
    // test could pass while comparing nothing.
    if (fresh) ++with_tempo;
  }
  EXPECT_GE(with_tempo, 3) << "the table must hold loops the estimator recognises";
}

TEST(AnalysisScratch, TheScratchSpectrumIsTheFreshOne) {
  SpectrumScratch scratch;
  for (const auto& s : signals()) {
    const MagnitudeFrames fresh = stft_magnitudes(s.samples, 2048, 512);
    stft_magnitudes(s.samples, 2048, 512, scratch);
    // This has to stop the test, since the loop below indexes the scratch by the fresh count. It
    // also catches frames left over from a longer signal before.
    ASSERT_EQ(scratch.frames.count, fresh.size()) << s.name;
    for (std::size_t j = 0; j < fresh.size(); ++j) {
      ASSERT_EQ(std::memcmp(scratch.frames.frame(j), fresh[j].data(), fresh[j].size() * sizeof(float)), 0)
          << s.name << " frame " << j;
    }
  }
}

TEST(AnalysisScratch, AReusedDecodeReadsEachFileAsAFreshLoad) {
  test::TempDir dir;
  std::vector<std::string> files;
  // Writes the layout and records its path; files keeps the order in which the decodes run.
  auto add = [&](const std::string& name, test::WavLayout layout) {
    files.push_back((dir / name).string());
    test::write_wav(files.back(), layout);
  };
  add("big stereo.wav", test::pcm16(test::drum_loop(120, 6.0, 48000, 1), 1, 48000));
  test::WavLayout stereo = test::pcm16(test::sine(220, 1.0, 44100, 2), 2, 44100);
  stereo.encoding = test::WavEncoding::Pcm24;
  test::AcidFields acid;
  acid.tempo = 97.0f;
  // Only this file gets acid fields, so the files decoded after it show whether the reused result
  // drops the old tempo.
  stereo.acid = acid;
  add("small 24-bit.wav", stereo);
  add("tiny mono.wav", test::pcm16(test::clicks(120, 0.2, 8000, 1), 1, 8000));
  // Both tags are in place, but the seven bytes after WAVE cannot hold an eight-byte chunk header,
  // so no fmt chunk is found. The good file added next shows that a failed load leaves the buffers
  // usable.
  test::write_file(dir / "broken.wav", "RIFF....WAVEnothing");
  files.push_back((dir / "broken.wav").string());
  add("after broken.wav", test::pcm16(test::sine(330, 0.5, 22050, 2), 2, 22050));

  AnalysisScratch scratch;
  for (const auto& path : files) {
    const auto fresh = load_wav(path);
    // The returned value only tells success or failure here; the decoded data is read from
    // scratch.wav.
    const auto reused = load_wav(path, scratch.wav, scratch.bytes);
    ASSERT_EQ(fresh.ok(), reused.ok()) << path;
    if (!fresh.ok()) {
      EXPECT_EQ(fresh.error(), reused.error());
      continue;
    }
    const DecodedWav& a = fresh.value();
    const DecodedWav& b = scratch.wav;
    EXPECT_EQ(a.samples, b.samples) << path;
    EXPECT_EQ(a.frame_peaks, b.frame_peaks) << path;
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.bits_per_sample, b.bits_per_sample);
    EXPECT_EQ(a.acid.has_value(), b.acid.has_value()) << path;
    if (a.acid && b.acid) {
      EXPECT_EQ(a.acid->tempo, b.acid->tempo);
    }
    // The two mono_view calls supply the begin and end of one range, so both must view the same
    // memory in scratch.mono.
    EXPECT_EQ(mix_to_mono(a.samples, a.channels),
              std::vector<float>(mono_view(b.samples, b.channels, scratch.mono).begin(),
                                 mono_view(b.samples, b.channels, scratch.mono).end()));
  }
}

}  // namespace
}  // namespace tolvy::analysis
