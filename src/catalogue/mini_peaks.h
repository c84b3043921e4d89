// Mini waveforms as the scan stored them: little-endian float32 values, read
// back for many files in one statement. Only reads; never decodes audio.
// Uses the caller's connection: call it while holding the AppDb lock.
#pragma once

#include <cstdint>
#include <vector>

#include "db/sqlite.h"
#include "records/catalogue.h"
#include "util/result.h"

namespace tolvy::catalogue {

// The stored points of the ids that have a row (NULL, or anything that is
// not a BLOB, reads as no points; a short tail is dropped). One statement
// for the whole list: more than 32,766 ids is refused by the database's
// parameter limit ("too many SQL variables").
Result<MiniPeaks> read_mini_peaks(db::Connection& conn, const std::vector<std::int64_t>& ids);

}  // namespace tolvy::catalogue
