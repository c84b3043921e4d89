// The stored-tempo policy of this layer as the migration ladder below takes
// it: the tempo a stored path names and the re-check of path tempos in
// numbered packs.
#pragma once

#include "db/migrate.h"
#include "tempos/passes.h"
#include "tempos/path_tempo.h"

namespace tolvy::tempos {

inline constexpr db::TempoPolicy kLadderPolicy{stored_path_tempo, recheck_path_bpms};

}  // namespace tolvy::tempos
