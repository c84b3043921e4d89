// The tempo jobs: the ACID back-fill started once per run and the tempo
// estimation of a folder area.
#pragma once

#include "state.h"

namespace tolvy::commands {

// Starts the ACID back-fill thread and returns at once.
void spawn_acid_bpm_backfill(App& app);

}  // namespace tolvy::commands
