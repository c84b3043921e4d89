// Writes the fuzzer's seed corpus: small WAV files of every accepted layout
// plus a few damaged ones, one file each, into the folder given.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/temp.h"
#include "support/wav_writer.h"

using namespace tolvy::test;

// Builds a list of named layouts first, then writes each as its own .wav in the output folder. One
// WavLayout is edited step by step between calls to add, so a seed inherits whatever the previous
// one set until pcm16 starts a fresh layout. Reordering the blocks therefore changes the seeds'
// contents.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);

  std::vector<std::pair<std::string, WavLayout>> seeds;
  // Takes the layout by value, so the list holds a copy and later edits to s leave earlier seeds
  // alone.
  auto add = [&](std::string name, WavLayout layout) { seeds.emplace_back(std::move(name), std::move(layout)); };
  const std::vector<float> few = {0.5f, -0.75f, 0.25f, -1.0f, 0.0f, 0.999f, -0.125f, 0.0625f};

  WavLayout s = pcm16(few, 2, 44100);
  add("pcm16_stereo", s);
  s.encoding = WavEncoding::Pcm8;
  s.channels = 1;
  add("pcm8_mono", s);
  s.encoding = WavEncoding::Pcm24;
  s.form = FmtForm::Ex;
  s.acid = AcidFields{};
  add("pcm24_ex_acid_before", s);
  // The acid fields set for the previous seed are still in place; this one only moves them behind
  // the data.
  s.form = FmtForm::Plain;
  s.container_bytes = 4;
  s.acid_after_data = true;
  add("pcm24_in_4_acid_after", s);
  s = pcm16(few, 4, 96000);
  s.encoding = WavEncoding::Pcm32;
  s.form = FmtForm::Extensible;
  add("pcm32_extensible", s);
  s.encoding = WavEncoding::Pcm24;
  s.container_bytes = 4;
  s.valid_bits = 24;
  s.channels = 2;
  add("extensible_24_in_32", s);
  s = pcm16(few, 2, 48000);
  s.encoding = WavEncoding::Float32;
  s.samples[1] = std::numeric_limits<float>::quiet_NaN();
  s.samples[2] = std::numeric_limits<float>::infinity();
  add("float_non_finite", s);
  // Still carries the NaN and infinity written into samples 1 and 2 above.
  s.form = FmtForm::Extensible;
  add("float_extensible", s);
  s = pcm16(few, 1, 22050);
  // Bodies of 3 and 9 bytes: RIFF pads chunks of odd length to an even offset.
  s.before_data.push_back({"LIST", "odd"});
  s.after_data.push_back({"smpl", std::string(9, 's')});
  s.acid = AcidFields{.flags = 1, .body_size = 23};
  s.acid_after_data = true;
  add("odd_chunks_short_acid", s);
  s = pcm16(few, 2, 44100);
  s.truncate_to = 50;
  add("truncated_data", s);
  s = pcm16({}, 1, 0);
  add("empty_rate_zero", s);

  for (const auto& [name, layout] : seeds) write_wav(out / (name + ".wav"), layout);
  write_file(out / "riff_only.wav", riff_wave(""));
  return 0;
}
