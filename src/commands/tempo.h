// The tempo jobs: the ACID back-fill started once per run and the tempo
// estimation of a folder area.
#pragma once

#include <string>

#include "app/state.h"
#include "util/result.h"

namespace tolvy::commands {

// Takes the job slot and starts the tempo thread for the area below `root`;
// "A scan is already running" when the slot is taken.
Status estimate_tempo_area(const std::string& root, App& app, ScanState& scan_state);

}  // namespace tolvy::commands
