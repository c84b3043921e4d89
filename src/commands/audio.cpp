#include "commands/audio.h"

namespace tolvy::commands {

Result<AudioMeta> get_audio_meta(const std::string&) { return err("get_audio_meta is not available yet"); }
Result<AudioLevels> get_audio_levels(std::int64_t, AppDb&) { return err("get_audio_levels is not available yet"); }

}  // namespace tolvy::commands
