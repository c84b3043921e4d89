// The stored mini waveforms of the file list.
// Each runs on the calling thread and takes the AppDb lock itself, after the
// dispatcher has read its arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "app/state.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::commands {

// Stored mini waveforms of the ids that have a row.
Result<MiniPeaks> get_mini_peaks(const std::vector<std::int64_t>& ids, AppDb& db);

}  // namespace tolvy::commands
