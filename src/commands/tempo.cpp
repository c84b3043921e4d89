#include "commands/tempo.h"

namespace tolvy::commands {

// The back-fill job is not built yet; start-up starts nothing.
void spawn_acid_bpm_backfill(App&) {}

}  // namespace tolvy::commands
