// What the scan stores for a file, pinned to exact values: header facts,
// peak and RMS level (their bits), the mini waveform and the per-frame peaks
// (hashes of their bytes), the drum category, the tempo and its source, and
// the reader's error text for a broken file. The values were taken from the
// reader that decoded whole files in memory, so a reader that streams the
// file in blocks must give them bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/wav.h"
#include "scan/analyse.h"
#include "support/sample_mix.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::scan {
namespace {

namespace fs = std::filesystem;
using test::AcidFields;
using test::FmtForm;
using test::RawChunk;
using test::WavEncoding;
using test::WavLayout;

// 64-bit FNV-1a over the raw bytes, with unsigned wrap-around. No bytes give the start value
// cbf29ce484222325, which is the framepeaks entry of the case without frames. facts repeats the
// same start value and step for its block reads, so the two must change together.
std::uint64_t fnv1a(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}
// Prints the double's bit pattern, so a difference in the last bit shows, which decimal text could
// round away. 0.5, the peak of the first case, is 3fe0000000000000.
std::string bits(double v) { return hex(std::bit_cast<std::uint64_t>(v)); }

// Deterministic noise in -1 .. 1.
std::vector<float> noise(std::size_t n, std::uint32_t seed, float amplitude) {
  std::vector<float> out(n);
  // The state wraps modulo 2^32 by unsigned arithmetic, so a seed gives the same sequence on each
  // run. Changing a constant here changes the pinned values of the cases built from noise.
  std::uint32_t s = seed * 2654435761u + 1;
  for (auto& v : out) {
    s = s * 1664525u + 1013904223u;
    // s >> 8 keeps 24 bits, which a float holds exactly: 0 gives -1, 8388608 gives 0 and 16777215
    // gives just under 1, before scaling by amplitude.
    v = amplitude * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
  }
  return out;
}

// A drum loop spread over `channels` channels with a little difference
// between them, so the frame peaks and the mono mix are not trivial.
std::vector<float> spread(const std::vector<float>& mono, std::uint16_t channels) {
  std::vector<float> out(mono.size() * channels);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    // Samples are interleaved by frame. Channel c is scaled by 1 - 0.125 * c: a mono sample of 0.8
    // becomes 0.8, 0.7 and 0.6 in three channels.
    for (std::uint16_t c = 0; c < channels; ++c) out[i * channels + c] = mono[i] * (1.0f - 0.125f * c);
  }
  return out;
}

// samples must be interleaved already; its length divided by channels is the frame count, so 64006
// noise samples in stereo make the 32003 frames that the table expects.
WavLayout layout(WavEncoding e, std::uint16_t channels, std::uint32_t rate, std::vector<float> samples) {
  WavLayout l;
  l.encoding = e;
  l.channels = channels;
  l.sample_rate = rate;
  l.samples = std::move(samples);
  return l;
}

// make is a function, so a case's samples are generated only when its file is written. The case
// with without_fmt leaves make empty, and calling an empty std::function throws, so the flag has
// to be tested first.
struct Case {
  const char* name;
  std::function<WavLayout()> make;
  bool without_fmt = false;  // a RIFF/WAVE file holding only a data chunk
};

// Entries are matched with expected() by index, and the index also goes into the file name, so a
// new case needs its line at the same position there.
std::vector<Case> cases() {
  return {
      {"mono 16-bit tone one-shot", [] { return layout(WavEncoding::Pcm16, 1, 44100, test::sine(220, 0.7, 44100, 1)); }},
      {"stereo 16-bit 48 kHz drum loop",
       [] { return layout(WavEncoding::Pcm16, 2, 48000, spread(test::drum_loop(120, 4.0, 48000, 2), 2)); }},
      {"mono 8-bit clicks", [] { return layout(WavEncoding::Pcm8, 1, 22050, test::clicks(100, 2.0, 22050, 1)); }},
      {"stereo 24-bit drum loop",
       [] { return layout(WavEncoding::Pcm24, 2, 44100, spread(test::drum_loop(97, 6.3, 44100, 4), 2)); }},
      {"mono 24-bit in 4-byte containers, extensible",
       [] {
         auto l = layout(WavEncoding::Pcm24, 1, 44100, test::drum_loop(133, 3.1, 44100, 5));
         l.container_bytes = 4;
         l.form = FmtForm::Extensible;
         return l;
       }},
      {"stereo 32-bit integer noise", [] { return layout(WavEncoding::Pcm32, 2, 32000, noise(2 * 32000 + 6, 7, 0.8f)); }},
      {"mono float with NaN, infinities and huge values",
       [] {
         auto s = noise(9001, 8, 0.5f);
         s[10] = std::nanf("");
         s[20] = INFINITY;
         s[30] = -INFINITY;
         // 3e19f squared is 9e38, past the largest float of about 3.4e38, so the level sum needs a
         // wider type. The expected peak is the bits of 3e19f, so the infinities do not count, and
         // the expected RMS is about 3.16e18, which is 3e19 * sqrt(100 / 9001).
         for (std::size_t i = 4000; i < 4100; ++i) s[i] = 3e19f * (i % 2 ? 1.0f : -1.0f);
         return layout(WavEncoding::Float32, 1, 44100, s);
       }},
      {"three-channel float, odd frame count",
       [] { return layout(WavEncoding::Float32, 3, 44100, spread(test::drum_loop(140, 2.2, 44100, 9), 3)); }},
      {"mono 16-bit, 401 frames", [] { return layout(WavEncoding::Pcm16, 1, 44100, noise(401, 11, 0.3f)); }},
      {"mono 8-bit, 3 frames (odd data size and pad)", [] { return layout(WavEncoding::Pcm8, 1, 8000, noise(3, 12, 0.9f)); }},
      {"stereo 16-bit, no frames", [] { return layout(WavEncoding::Pcm16, 2, 44100, {}); }},
      {"mono 16-bit loop of 35 s at 22.05 kHz",
       [] { return layout(WavEncoding::Pcm16, 1, 22050, test::drum_loop(104, 35.0, 22050, 13)); }},
      {"stereo 16-bit loop with an ACID tempo after the data",
       [] {
         auto l = layout(WavEncoding::Pcm16, 2, 44100, spread(test::drum_loop(120, 2.5, 44100, 14), 2));
         // The loop is generated at 120 but the chunk says 126, and the table expects 126 with
         // source acid: the chunk's tempo goes before one found in the audio. The chunk follows
         // the data, so a reader that stops at the data would miss it.
         l.acid = AcidFields{.flags = 0, .tempo = 126.0f};
         l.acid_after_data = true;
         l.after_data.push_back(RawChunk{"LIST", "odd"});
         return l;
       }},
      {"mono loop whose ACID chunk says one-shot",
       [] {
         auto l = layout(WavEncoding::Pcm16, 1, 44100, test::drum_loop(120, 3.0, 44100, 15));
         // With this flag the table expects neither the chunk's 90 nor a tempo from the audio: bpm
         // and source are both none.
         l.acid = AcidFields{.flags = 1, .tempo = 90.0f};
         return l;
       }},
      {"truncated data chunk",
       [] {
         auto l = layout(WavEncoding::Pcm16, 2, 44100, noise(2000, 16, 0.5f));
         // 2000 samples of 16 bits declare 4000 data bytes; after the usual 44-byte header only
         // 1000 of them are left.
         l.truncate_to = 44 + 1000;
         return l;
       }},
      {"data chunk declared longer than the file",
       [] {
         auto l = layout(WavEncoding::Pcm16, 1, 44100, noise(100, 17, 0.5f));
         l.data_declared_size = 400;
         return l;
       }},
      {"no fmt chunk", {}, true},
  };
}

// The facts of one file, as one line.
std::string facts(const fs::path& path, analysis::AnalysisScratch& scratch) {
  auto wav = analysis::load_wav(path.string());
  if (!wav.ok()) {
    // The block reader must fail too, with the same text; otherwise the note added here keeps the
    // line from matching the table. ok() is tested first, so error() is read only from a failed
    // open.
    auto stream = analysis::WavStream::open(path.string());
    return "error: " + wav.error() + (stream.ok() || stream.error() != wav.error() ? " (the block reader differs)" : "");
  }
  std::string line = "ch=" + std::to_string(wav->channels) + " rate=" + std::to_string(wav->sample_rate) +
                     " bits=" + std::to_string(wav->bits_per_sample) +
                     (wav->sample_format == analysis::SampleFormat::Float ? " float" : " int") +
                     " frames=" + std::to_string(wav->frame_peaks.size()) +
                     " framepeaks=" + hex(fnv1a(wav->frame_peaks.data(), wav->frame_peaks.size() * 4));
  // The peaks the scan's block reads hand over are the whole-file reader's.
  auto stream = analysis::WavStream::open(path.string());
  if (!stream.ok()) return "error: the block reader refused what load_wav read: " + stream.error();
  // FNV-1a takes one byte at a time, so folding in block after block gives the hash of the joined
  // peaks, wherever the blocks are cut. That is why it can be compared with the hash of the whole
  // file's peaks below.
  std::uint64_t h = 14695981039346656037ull;
  analysis::WavBlocks blocks;
  const auto read = stream->read(stream->frames(), blocks, [&](std::span<const float>, std::span<const float> peaks, std::uint64_t) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(peaks.data());
    for (std::size_t i = 0; i < peaks.size() * 4; ++i) h = (h ^ p[i]) * 1099511628211ull;
  });
  if (!read.ok() || h != fnv1a(wav->frame_peaks.data(), wav->frame_peaks.size() * 4)) line += " (block peaks differ)";
  FoundFile f;
  f.path = path.string();
  f.path_text = f.path;
  f.size = fs::file_size(path);
  const auto rec = analyse_file(f, path.parent_path().string(), 1, 1, scratch);
  if (!rec) return line + " not analysed";
  // Duration and levels are compared by their bits, but std::to_string gives bpm six decimals, so
  // a smaller tempo difference would not show.
  line += " duration=" + bits(rec->duration) + " peak=" + bits(rec->peak_abs) + " rms=" + bits(rec->rms_total) +
          " mini=" + hex(fnv1a(rec->peaks_mini.data(), rec->peaks_mini.size())) + " category=" + rec->category +
          " bpm=" + (rec->bpm ? std::to_string(*rec->bpm) : "none") + " source=" + rec->bpm_source.value_or("none");
  return line;
}

// The folder and file names add no category or tempo of their own: the analysed lines expect
// category none and a source of audio, acid or none.
fs::path write_case(const test::TempDir& dir, std::size_t i, const Case& c) {
  const fs::path path = dir / ("material/sample_" + std::to_string(i) + ".wav");
  if (c.without_fmt) {
    test::write_file(path, test::riff_wave(test::riff_chunk("data", std::string(8, '\0'))));
  } else {
    test::write_wav(path, c.make());
  }
  return path;
}

// The lines record what the reader gave, not what the generators were asked for: drum_loop gets 97
// in the stereo 24-bit case and 104 in the 35 s case, and the lines hold 194 and 110. Each starts
// with its case's name, so a line out of order fails on the name.
const std::vector<std::string>& expected() {
  static const std::vector<std::string> lines = {
      "mono 16-bit tone one-shot: ch=1 rate=44100 bits=16 int frames=30870 framepeaks=3155616cf6754c2d duration=3fe6666666666666 peak=3fe0000000000000 rms=3fd6a09fa21f01da mini=dd87bd923ae35577 category=none bpm=none source=none",
      "stereo 16-bit 48 kHz drum loop: ch=2 rate=48000 bits=16 int frames=192000 framepeaks=a9eacd9d3c03d260 duration=4010000000000000 peak=3fee004000000000 rms=3fb81e5f4c787809 mini=e3713c06cc8a3d9f category=none bpm=120.000000 source=audio",
      "mono 8-bit clicks: ch=1 rate=22050 bits=8 int frames=44100 framepeaks=11ed11a338441223 duration=4000000000000000 peak=3fe9400000000000 rms=3f94a3efd4acf9df mini=6b5f25cfcdd6e566 category=none bpm=100.000000 source=audio",
      "stereo 24-bit drum loop: ch=2 rate=44100 bits=24 int frames=277830 framepeaks=8efa6be4690b42df duration=4019333333333333 peak=3fee8782c0000000 rms=3fb74df567280819 mini=7040e469842ed929 category=none bpm=194.000000 source=audio",
      "mono 24-bit in 4-byte containers, extensible: ch=1 rate=44100 bits=24 int frames=136710 framepeaks=23ae367b22e6bb02 duration=4008cccccccccccd peak=3fee4c8e00000000 rms=3fbcbe7e610353c6 mini=5fe69f0cf7aacd77 category=none bpm=133.000000 source=audio",
      "stereo 32-bit integer noise: ch=2 rate=32000 bits=32 int frames=32003 framepeaks=7fdb9d946a6ecd7e duration=3ff000624dd2f1aa peak=3fe9998ca0000000 rms=3fdda9203b9ab357 mini=e265b5aa756dc5ae category=none bpm=none source=none",
      "mono float with NaN, infinities and huge values: ch=1 rate=44100 bits=32 float frames=9001 framepeaks=eef3d1943af2a748 duration=3fca201708c10117 peak=43fa0556a0000000 rms=43c5f1058de7d204 mini=3ccf7d5a94552038 category=none bpm=none source=none",
      "three-channel float, odd frame count: ch=3 rate=44100 bits=32 float frames=97020 framepeaks=9e820597b34f8403 duration=400199999999999a peak=3fee85fd20000000 rms=3fba5a74f51727fc mini=84ad04903473239f category=none bpm=140.000000 source=audio",
      "mono 16-bit, 401 frames: ch=1 rate=44100 bits=16 int frames=401 framepeaks=a34b75d7a4744eb9 duration=3f829f55d81bad9e peak=3fd32a0000000000 rms=3fc5b61705a8537c mini=693b3d270cc9d0d4 category=none bpm=none source=none",
      "mono 8-bit, 3 frames (odd data size and pad): ch=1 rate=8000 bits=8 int frames=3 framepeaks=7a9577de0e4d13cc duration=3f389374bc6a7efa peak=3fe8400000000000 rms=3fe0500d13ec5f3d mini=b0b1998d66cb8723 category=none bpm=none source=none",
      "stereo 16-bit, no frames: ch=2 rate=44100 bits=16 int frames=0 framepeaks=cbf29ce484222325 duration=0000000000000000 peak=0000000000000000 rms=0000000000000000 mini=14d5bceae7b5b1a5 category=none bpm=none source=none",
      "mono 16-bit loop of 35 s at 22.05 kHz: ch=1 rate=22050 bits=16 int frames=771750 framepeaks=c33b38cbb2763f37 duration=4041800000000000 peak=3fef190000000000 rms=3fb81fe84ee730fc mini=1a5d152a5465067b category=none bpm=110.000000 source=audio",
      "stereo 16-bit loop with an ACID tempo after the data: ch=2 rate=44100 bits=16 int frames=110250 framepeaks=ec533993d806a424 duration=4004000000000000 peak=3fee8cc000000000 rms=3fb9e90acfa430dc mini=4cfadec0857804aa category=none bpm=126.000000 source=acid",
      "mono loop whose ACID chunk says one-shot: ch=1 rate=44100 bits=16 int frames=132300 framepeaks=3d21d62f5718f010 duration=4008000000000000 peak=3fee2d8000000000 rms=3fb9a72ebda59449 mini=6f228ad3069e25fb category=none bpm=none source=none",
      "truncated data chunk: error: the data chunk is shorter than its declared length",
      "data chunk declared longer than the file: error: the data chunk is shorter than its declared length",
      "no fmt chunk: error: no fmt chunk found before the data chunk",
  };
  return lines;
}

TEST(AnalyseValues, EveryFileGivesTheValuesOfTheWholeFileReader) {
  test::TempDir dir;
  const auto table = cases();
  // The loop indexes expected() unchecked, so a missing line has to stop the test here.
  ASSERT_EQ(table.size(), expected().size());
  // One scratch for the whole table, as a scan thread keeps it; a second one
  // that holds no tempo window reads each loop's window again from its file.
  analysis::AnalysisScratch kept;
  analysis::AnalysisScratch rereading;
  // The files whose tempo comes from the audio have 44100 frames or more, far above 1000, so the
  // limit matters for each of them.
  rereading.held_window_frames = 1000;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const fs::path path = write_case(dir, i, table[i]);
    const std::string name = table[i].name;
    // kept serves file after file, so state left over from one case could show in the next.
    // rereading must match the same line: where the window comes from may not change a value.
    EXPECT_EQ(expected()[i], name + ": " + facts(path, kept));
    EXPECT_EQ(expected()[i], name + ": " + facts(path, rereading)) << "tempo window read again";
  }
}

}  // namespace
}  // namespace tolvy::scan
