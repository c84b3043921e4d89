// The tempo jobs: the ACID back-fill started once per run and the tempo
// estimation of a folder area.
#pragma once

#include <cstdint>
#include <string>

#include "app/state.h"
#include "util/result.h"

namespace tolvy::commands {

// Takes the job slot for a start arrived as `arrival` (App::arrive) and
// starts the tempo thread for the area below `root`; "A scan is already
// running" when the slot is taken.
Status estimate_tempo_area(const std::string& root, App& app, ScanState& scan_state, std::uint64_t arrival);

}  // namespace tolvy::commands
