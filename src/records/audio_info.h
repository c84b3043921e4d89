// What the audio commands answer: stored levels and header facts. Plain values.
#pragma once

#include <cstdint>

namespace tolvy {

struct AudioLevels {
  double peak_abs = 0;
  double rms_total = 0;
};

struct AudioMeta {
  std::uint16_t channels = 0;
  double duration = 0;
};

}  // namespace tolvy
