#include "commands/audio.h"

#include <string>

#include "analysis/file_analysis.h"
#include "analysis/wav.h"
#include "catalogue/audio.h"
#include "paths/absolute.h"
#include "paths/byte_names.h"

namespace tolvy::commands {

Result<AudioMeta> get_audio_meta(const std::string& path) {
  TOLVY_TRY(paths::check_absolute_path(path));
  TOLVY_ASSIGN(analysis::WavHeader header, analysis::read_wav_header(paths::disk_from_stored(path)));
  if (header.channels == 0 || header.sample_rate == 0) {
    // The product's own message; keep it in Russian, word for word.
    return err("некорректный WAV: channels=" + std::to_string(header.channels) +
               ", sample_rate=" + std::to_string(header.sample_rate));
  }
  const double frames = static_cast<double>(header.sample_count() / header.channels);
  return AudioMeta{header.channels, frames / static_cast<double>(header.sample_rate)};
}

Result<AudioLevels> get_audio_levels(std::int64_t id, AppDb& db) {
  // The lock is held only around the two database phases, never while the
  // file is read and decoded.
  catalogue::StoredLevels stored;
  {
    TOLVY_ASSIGN(AppDb::Guard guard, db.lock());
    TOLVY_ASSIGN(stored, catalogue::read_stored_levels(guard.conn(), id));
  }
  if (stored.peak_abs && stored.rms_total) return AudioLevels{*stored.peak_abs, *stored.rms_total};

  // Read block by block: the file's length never decides the memory used.
  auto levels = analysis::read_audio_levels(paths::disk_from_stored(stored.path));
  if (!levels.ok()) return err("Could not read the WAV file '" + stored.path + "': " + levels.error());
  TOLVY_ASSIGN(AppDb::Guard guard, db.lock());
  return catalogue::store_levels(guard.conn(), id, *levels);
}

}  // namespace tolvy::commands
