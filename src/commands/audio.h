// The audio commands: a file's header facts and its levels.
#pragma once

#include <cstdint>
#include <string>

#include "app/state.h"
#include "records/audio_info.h"
#include "util/result.h"

namespace tolvy::commands {

// Channels and duration from the WAV header alone.
Result<AudioMeta> get_audio_meta(const std::string& path);
// Stored peak and RMS level of a library file, computed and stored when empty.
Result<AudioLevels> get_audio_levels(std::int64_t id, AppDb& db);

}  // namespace tolvy::commands
