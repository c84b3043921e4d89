#include "commands/audio.h"

#include <limits>
#include <optional>
#include <string>

#include "analysis/levels.h"
#include "analysis/wav.h"
#include "paths/absolute.h"

namespace tolvy::commands {

namespace {

std::string not_found(std::int64_t id) { return "File with id " + std::to_string(id) + " was not found"; }

// A stored level; NULL (SQLite's form of a NaN) travels as NaN, which the
// reply writes as null.
double stored_level(const std::optional<double>& v) { return v.value_or(std::numeric_limits<double>::quiet_NaN()); }

struct StoredLevels {
  std::string path;
  std::optional<double> peak_abs;
  std::optional<double> rms_total;
};

Result<StoredLevels> read_stored_levels(AppDb& db, std::int64_t id) {
  TOLVY_ASSIGN(AppDb::Guard guard, db.lock());
  TOLVY_ASSIGN(db::Statement st, guard->prepare("SELECT path, peak_abs, rms_total FROM files WHERE id = ?1"));
  st.bind(1, id);
  TOLVY_ASSIGN(bool row, st.step());
  if (!row) return err(not_found(id), ErrorCode::NotFound);
  StoredLevels out;
  TOLVY_ASSIGN(out.path, st.get_text(0));
  TOLVY_ASSIGN(out.peak_abs, st.get_opt_f64(1));
  TOLVY_ASSIGN(out.rms_total, st.get_opt_f64(2));
  return out;
}

// Fills the pair only where one of them is still missing, then answers what
// the row holds (a scan may have written it meanwhile).
Result<AudioLevels> store_levels(AppDb& db, std::int64_t id, const analysis::AudioLevelValues& levels) {
  TOLVY_ASSIGN(AppDb::Guard guard, db.lock());
  {
    TOLVY_ASSIGN(db::Statement up,
                 guard->prepare("UPDATE files SET peak_abs = ?1, rms_total = ?2 WHERE id = ?3 AND "
                                "(peak_abs IS NULL OR rms_total IS NULL)"));
    up.bind(1, levels.peak_abs).bind(2, levels.rms_total).bind(3, id);
    TOLVY_TRY(up.run());
  }
  TOLVY_ASSIGN(db::Statement st, guard->prepare("SELECT peak_abs, rms_total FROM files WHERE id = ?1"));
  st.bind(1, id);
  TOLVY_ASSIGN(bool row, st.step());
  if (!row) return err(not_found(id), ErrorCode::NotFound);
  TOLVY_ASSIGN(std::optional<double> peak, st.get_opt_f64(0));
  TOLVY_ASSIGN(std::optional<double> rms, st.get_opt_f64(1));
  return AudioLevels{stored_level(peak), stored_level(rms)};
}

}  // namespace

Result<AudioMeta> get_audio_meta(const std::string& path) {
  TOLVY_TRY(paths::check_absolute_path(path));
  TOLVY_ASSIGN(analysis::WavHeader header, analysis::read_wav_header(path));
  if (header.channels == 0 || header.sample_rate == 0) {
    return err("некорректный WAV: channels=" + std::to_string(header.channels) +
               ", sample_rate=" + std::to_string(header.sample_rate));
  }
  const double frames = static_cast<double>(header.sample_count() / header.channels);
  return AudioMeta{header.channels, frames / static_cast<double>(header.sample_rate)};
}

Result<AudioLevels> get_audio_levels(std::int64_t id, AppDb& db) {
  // The lock is held only around the two database phases, never while the
  // file is read and decoded.
  TOLVY_ASSIGN(StoredLevels stored, read_stored_levels(db, id));
  if (stored.peak_abs && stored.rms_total) return AudioLevels{*stored.peak_abs, *stored.rms_total};

  auto wav = analysis::load_wav(stored.path);
  if (!wav.ok()) return err("Could not read the WAV file '" + stored.path + "': " + wav.error());
  const analysis::AudioLevelValues levels = analysis::compute_audio_levels(wav->samples);
  wav = analysis::DecodedWav{};  // free the samples before waiting for the lock
  return store_levels(db, id, levels);
}

}  // namespace tolvy::commands
