// The stored levels behind get_audio_levels: reading a file's stored pair and
// filling it once computed. Uses the caller's connection: call it while
// holding the AppDb lock, and never across the decoding in between.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/levels.h"
#include "db/sqlite.h"
#include "records/audio_info.h"
#include "util/result.h"

namespace tolvy::catalogue {

struct StoredLevels {
  std::string path;
  std::optional<double> peak_abs;
  std::optional<double> rms_total;
};

// The file's path and stored levels; "File with id N was not found"
// (ErrorCode::NotFound) without a row.
Result<StoredLevels> read_stored_levels(db::Connection& conn, std::int64_t id);

// Fills the pair only where one of them is still missing, then answers what
// the row holds (a scan may have written it meanwhile); a stored NULL reads
// as NaN.
Result<AudioLevels> store_levels(db::Connection& conn, std::int64_t id, const analysis::AudioLevelValues& levels);

}  // namespace tolvy::catalogue
