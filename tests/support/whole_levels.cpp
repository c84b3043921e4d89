#include "support/whole_levels.h"

namespace tolvy::test {

analysis::AudioLevelValues compute_audio_levels(std::span<const float> samples) {
  analysis::LevelAccumulator acc;
  acc.add(samples);
  return acc.result();
}

std::vector<float> average_channels(std::span<const float> samples, std::size_t channels) {
  std::vector<float> mono;
  average_channels_into(samples, channels, mono);
  return mono;
}

void average_channels_into(std::span<const float> samples, std::size_t channels, std::vector<float>& mono) {
  mono.clear();
  mono.reserve(samples.size() / (channels == 0 ? 1 : channels) + 1);
  analysis::append_average_channels(samples, channels, mono);
}

std::vector<float> mix_to_mono(std::span<const float> samples, std::size_t channels) {
  if (channels < 2) return std::vector<float>(samples.begin(), samples.end());
  return average_channels(samples, channels);
}

std::span<const float> mono_view(std::span<const float> samples, std::size_t channels, std::vector<float>& buffer) {
  if (channels < 2) return samples;
  average_channels_into(samples, channels, buffer);
  return buffer;
}

}  // namespace tolvy::test
