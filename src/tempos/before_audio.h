// The tempo a file gets before any of its audio is read: the one its path
// names, else the one its ACID chunk stores for a loop. The scan decides
// this for every new file and the ACID back-fill once for a whole library,
// by the same rules. Pure, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/acid.h"

namespace tolvy::tempos {

// ACID tempos outside this range (inclusive) are not taken.
inline constexpr double kAcidMinBpm = 30.0;
inline constexpr double kAcidMaxBpm = 300.0;

// The tempo an ACID chunk gives a file: a loop (one-shot bit clear) with a
// tempo in 30..300, widened exactly to f64; none otherwise.
std::optional<double> usable_acid_tempo(const std::optional<analysis::AcidInfo>& acid);

// A tempo with the source it is stored under ("path", "acid").
struct SourcedTempo {
  std::optional<double> bpm;
  std::optional<std::string> source;
};

// The tempo of the path relative to its source folder, else the ACID
// chunk's; none when neither gives one.
SourcedTempo tempo_without_audio(const std::optional<analysis::AcidInfo>& acid, std::string_view relative);

}  // namespace tolvy::tempos
