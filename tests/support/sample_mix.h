// A generated folder of varied samples, as a musician's library holds them:
// about one file in ten a drum loop without a tempo in its name (kick, snare
// and hat patterns with noise), one in ten a loop whose name gives its tempo,
// the rest one-shots (kicks, snares, hats, tones, noise sweeps) in drum and
// instrument folders; mono and stereo, 16 and 24 bits, 44.1 and 48 kHz. The
// same seed gives the same files. Used by the scan tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tolvy::test {

struct SampleMixOptions {
  std::size_t files = 100;
  double one_shot_seconds = 0.25;
  double loop_seconds = 4.0;
  // 0 takes 44100 and 48000 in turn.
  std::uint32_t sample_rate = 0;
  std::uint32_t seed = 1;
  // A file that is not a WAV file (unreadable by the scan) every this many; 0: none.
  std::size_t broken_every = 0;
};

struct SampleMix {
  std::vector<std::filesystem::path> files;
  std::size_t loops_without_tempo = 0;
  std::size_t bytes = 0;
};

SampleMix write_sample_mix(const std::filesystem::path& root, const SampleMixOptions& options);

// A drum loop at `bpm` (kick on 1 and 3, snare on 2 and 4, eighth-note hats),
// mono, `seconds` long; `seed` varies the noise.
std::vector<float> drum_loop(double bpm, double seconds, std::uint32_t rate, std::uint32_t seed);

}  // namespace tolvy::test
