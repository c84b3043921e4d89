// The cheap test that decides whether a file is worth a tempo estimation: long
// enough, not marked as a one-shot, and not fading away like a single hit.
// Pure, safe to call from any thread.
#pragma once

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

}  // namespace tolvy::analysis
