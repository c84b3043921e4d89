// The cheap test that decides whether a file is worth a tempo estimation: long
// enough, not marked as a one-shot, and not fading away like a single hit.
// Pure, safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/acid.h"

namespace tolvy::analysis {

// Shorter files are taken for one-shots.
inline constexpr double kMinLoopSeconds = 1.5;
// A first quarter at or below this RMS is silent: not a loop.
inline constexpr double kLoopSilenceFloor = 1e-9;
// The last quarter's RMS must keep at least this share of the first's.
inline constexpr double kLoopSustainRatio = 0.28;

// True when the values (the frame peaks) look like a loop: duration_secs >=
// 1.5, no ACID one-shot flag, at least 4 values, an audible first quarter and
// a last quarter whose RMS is >= 0.28 of the first quarter's.
bool looks_like_loop(std::span<const float> values, double duration_secs,
                     const std::optional<AcidInfo>& acid);

// The same test over `count` values handed over in order, a block at a
// time: it keeps the sums of the first and the last quarter, in order.
class LoopShape {
 public:
  void begin(std::uint64_t count);
  void add(std::span<const float> values);
  bool looks_like_loop(double duration_secs, const std::optional<AcidInfo>& acid) const;

 private:
  std::uint64_t count_ = 0;
  std::uint64_t quarter_ = 0;
  std::uint64_t seen_ = 0;
  double first_ = 0.0;
  double last_ = 0.0;
};

}  // namespace tolvy::analysis
