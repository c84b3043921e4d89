/*
 * Takes the tempo named in the path first and falls back to the ACID chunk, so the path wins even
 * when the chunk stores another value.
 */
#include "tempos/before_audio.h"

#include "tempos/path_tempo.h"

namespace tolvy::tempos {

std::optional<double> usable_acid_tempo(const std::optional<analysis::AcidInfo>& acid) {
  if (!acid || (acid->flags & analysis::kAcidOneShot) != 0) return std::nullopt;
  const double tempo = static_cast<double>(acid->tempo);  // exact widening
  // Written so that a NaN fails both tests.
  if (!(tempo >= kAcidMinBpm && tempo <= kAcidMaxBpm)) return std::nullopt;
  return tempo;
}

SourcedTempo tempo_without_audio(const std::optional<analysis::AcidInfo>& acid, std::string_view relative) {
  if (auto t = bpm_from_path(relative)) return {t, "path"};
  if (auto t = usable_acid_tempo(acid)) return {t, "acid"};
  // Both members stay empty, so no source comes without a tempo.
  return {};
}

}  // namespace tolvy::tempos
