/*
 * Reads and fills the two level columns of one file row. A caller first reads the path and
 * whatever is stored, and later hands back computed values, which are written only into an
 * incomplete row and then read again for the reply.
 */
#include "catalogue/audio.h"

#include <limits>

namespace tolvy::catalogue {
namespace {

std::string not_found(std::int64_t id) { return "File with id " + std::to_string(id) + " was not found"; }

// A stored level; NULL (SQLite's form of a NaN) travels as NaN, which the
// reply writes as null.
double stored_level(const std::optional<double>& v) { return v.value_or(std::numeric_limits<double>::quiet_NaN()); }

}  // namespace

Result<StoredLevels> read_stored_levels(db::Connection& conn, std::int64_t id) {
  TOLVY_ASSIGN(db::Statement st, conn.prepare("SELECT path, peak_abs, rms_total FROM files WHERE id = ?1"));
  st.bind(1, id);
  TOLVY_ASSIGN(bool row, st.step());
  if (!row) return err(not_found(id), ErrorCode::NotFound);
  StoredLevels out;
  TOLVY_ASSIGN(out.path, st.get_text(0));
  TOLVY_ASSIGN(out.peak_abs, st.get_opt_f64(1));
  TOLVY_ASSIGN(out.rms_total, st.get_opt_f64(2));
  return out;
}

Result<AudioLevels> store_levels(db::Connection& conn, std::int64_t id, const analysis::AudioLevelValues& levels) {
  {
    // If either column is NULL both are overwritten, so a half-filled pair never ends up mixed
    // from two computations. An unknown id simply updates no row; the SELECT below is what reports
    // it.
    TOLVY_ASSIGN(db::Statement up,
                 conn.prepare("UPDATE files SET peak_abs = ?1, rms_total = ?2 WHERE id = ?3 AND "
                              "(peak_abs IS NULL OR rms_total IS NULL)"));
    // SQLite stores a bound NaN as NULL, so such a row still counts as incomplete on the next
    // call.
    up.bind(1, levels.peak_abs).bind(2, levels.rms_total).bind(3, id);
    TOLVY_TRY(up.run());
  }
  TOLVY_ASSIGN(db::Statement st, conn.prepare("SELECT peak_abs, rms_total FROM files WHERE id = ?1"));
  st.bind(1, id);
  TOLVY_ASSIGN(bool row, st.step());
  if (!row) return err(not_found(id), ErrorCode::NotFound);
  TOLVY_ASSIGN(std::optional<double> peak, st.get_opt_f64(0));
  TOLVY_ASSIGN(std::optional<double> rms, st.get_opt_f64(1));
  return AudioLevels{stored_level(peak), stored_level(rms)};
}

}  // namespace tolvy::catalogue
