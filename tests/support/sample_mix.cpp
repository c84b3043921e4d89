/*
 * Synthesizes drum loops and one-shots and writes them as a folder tree of WAV files.
 * write_sample_mix picks rate, channels, kind and name from the file's index, so the layout
 * follows from the options alone. One-shots and stereo tilts draw from one shared noise generator,
 * so their sound depends on the files before them; each loop gets a seed of its own.
 */
#include "support/sample_mix.h"

#include <cmath>
#include <string>

#include "support/noise.h"
#include "support/temp.h"
#include "support/wav_writer.h"

namespace tolvy::test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Voice {
  double seconds;
  float amplitude;
};

// Adds a decaying sine sweep (a kick) at `start`.
void add_kick(std::vector<float>& out, std::size_t start, std::uint32_t rate, float amp) {
  const auto len = static_cast<std::size_t>(0.18 * rate);
  double phase = 0.0;
  for (std::size_t i = 0; i < len && start + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double hz = 50.0 + 100.0 * std::exp(-t * 30.0);
    // Phase is summed step by step because the pitch keeps falling, from 150 Hz towards 50 Hz;
    // computing it as hz times t would bend the sweep.
    phase += kTwoPi * hz / rate;
    out[start + i] += static_cast<float>(amp * std::sin(phase) * std::exp(-t * 18.0));
  }
}

// Adds decaying noise at `start`; `bright` mixes in a crude high-pass.
void add_noise_hit(std::vector<float>& out, std::size_t start, std::uint32_t rate, float amp, double seconds,
                   bool bright, Noise& noise) {
  const auto len = static_cast<std::size_t>(seconds * rate);
  float last = 0.0f;
  for (std::size_t i = 0; i < len && start + i < out.size(); ++i) {
    const float white = noise.next();
    const float v = bright ? white - last : white;
    last = white;
    // The exponent runs to -5 whatever the length, so each hit fades to about 0.7 percent of its
    // start.
    const double decay = std::exp(-5.0 * static_cast<double>(i) / static_cast<double>(len));
    // The difference of two values in -1 .. 1 can reach 2, so bright noise is halved.
    out[start + i] += static_cast<float>(amp * v * decay * (bright ? 0.5 : 1.0));
  }
}

std::vector<float> one_shot(std::size_t kind, double seconds, std::uint32_t rate, Noise& noise) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
  switch (kind % 5) {
    case 0: add_kick(out, 0, rate, 0.9f); break;
    case 1:
      add_noise_hit(out, 0, rate, 0.6f, seconds, false, noise);
      add_kick(out, 0, rate, 0.3f);
      break;
    case 2: add_noise_hit(out, 0, rate, 0.7f, seconds * 0.5, true, noise); break;
    case 3: {
      // The draw plus 1 lies in 0 .. 2, which puts the tone between 220 and 880 Hz.
      const double hz = 220.0 * std::pow(2.0, static_cast<double>(noise.next() + 1.0f));
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        out[i] = static_cast<float>(0.5 * std::sin(kTwoPi * hz * t) * std::exp(-t * 4.0));
      }
      break;
    }
    default: add_noise_hit(out, 0, rate, 0.4f, seconds, false, noise); break;
  }
  return out;
}

// Both tables are indexed by the kind that one_shot switches on, so the three must stay in step.
const char* const kOneShotFolders[] = {"Kicks", "Snares", "Hats", "Synth/Keys", "FX"};
const char* const kOneShotNames[] = {"Kick", "Snare", "Hat", "Tone", "Noise"};

std::vector<float> to_channels(const std::vector<float>& mono, std::uint16_t channels, Noise& noise) {
  // Mono returns before drawing from `noise`, so changing a file's channel count shifts the noise
  // of later files.
  if (channels == 1) return mono;
  // A slightly different right channel, as real stereo has.
  const float tilt = 0.8f + 0.1f * noise.next();
  return generate(mono.size(), channels,
                  [&](std::size_t f, std::uint16_t c) { return c == 0 ? mono[f] : mono[f] * tilt; });
}

}  // namespace

std::vector<float> drum_loop(double bpm, double seconds, std::uint32_t rate, std::uint32_t seed) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
  Noise noise{seed == 0 ? 1u : seed};
  // Samples per beat: 24000 at 120 bpm and 48000 Hz. Eighths then start every 12000 samples, with
  // kicks at 0 and 48000 and the noise backbeat at 24000.
  const double beat = 60.0 * rate / bpm;
  for (std::size_t eighth = 0;; ++eighth) {
    // Computed from the index rather than by adding up, so rounding errors don't accumulate.
    const auto start = static_cast<std::size_t>(std::llround(eighth * beat / 2.0));
    if (start >= out.size()) break;
    add_noise_hit(out, start, rate, 0.25f, 0.04, true, noise);
    if (eighth % 4 == 0) add_kick(out, start, rate, 0.8f);
    if (eighth % 4 == 2) add_noise_hit(out, start, rate, 0.5f, 0.12, false, noise);
  }
  // Overlapping hits add up and can pass full scale.
  for (float& v : out) v = std::fmax(-1.0f, std::fmin(1.0f, v));
  return out;
}

SampleMix write_sample_mix(const std::filesystem::path& root, const SampleMixOptions& o) {
  SampleMix mix;
  // Xorshift never leaves state 0, so a zero seed is replaced by 1.
  Noise noise{o.seed == 0 ? 1u : o.seed};
  for (std::size_t i = 0; i < o.files; ++i) {
    const std::uint32_t rate = o.sample_rate != 0 ? o.sample_rate : (i % 3 == 0 ? 48000u : 44100u);
    const std::uint16_t channels = i % 2 == 0 ? 1 : 2;
    const bool deep = i % 4 == 1;
    std::filesystem::path path;
    std::vector<float> mono;
    // With broken_every 5 this takes files 4, 9, 14 and so on, ahead of the other kinds. They are
    // listed in mix.files but not added to mix.bytes.
    if (o.broken_every != 0 && i % o.broken_every == o.broken_every - 1) {
      path = root / "Broken" / ("Broken " + std::to_string(i) + ".wav");
      write_file(path, "RIFF....WAVEjunk");
      mix.files.push_back(path);
      continue;
    }
    if (i % 10 == 3) {
      // File 3 gets 80 + 111 % 90 = 101 bpm, which its name leaves out.
      const double bpm = 80.0 + static_cast<double>((i * 37) % 90);
      mono = drum_loop(bpm, o.loop_seconds, rate, o.seed * 7919u + static_cast<std::uint32_t>(i));
      path = root / "Loops" / ("Groove " + std::to_string(i) + ".wav");
      ++mix.loops_without_tempo;
    } else if (i % 10 == 7) {
      // File 7 gets 90 + 91 % 80 = 101 and is named "Beat 7 101 BPM.wav". The tempo is a whole
      // number, so name and audio agree.
      const int bpm = 90 + static_cast<int>((i * 13) % 80);
      mono = drum_loop(bpm, o.loop_seconds, rate, o.seed * 104729u + static_cast<std::uint32_t>(i));
      path = root / "Loops" / ("Beat " + std::to_string(i) + " " + std::to_string(bpm) + " BPM.wav");
    } else {
      const std::size_t kind = (i * 7) % 5;
      mono = one_shot(kind, o.one_shot_seconds, rate, noise);
      path = root / kOneShotFolders[kind] / (std::string(kOneShotNames[kind]) + " " + std::to_string(i) + ".wav");
    }
    WavLayout layout = pcm16(to_channels(mono, channels, noise), channels, rate);
    // `deep` holds for indexes 1, 5, 9 and so on, which are odd, so 24-bit files are always
    // stereo.
    if (deep) layout.encoding = WavEncoding::Pcm24;
    mix.bytes += write_wav(path, layout).size();
    mix.files.push_back(path);
  }
  return mix;
}

}  // namespace tolvy::test
