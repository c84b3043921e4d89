// Analysis of one found file for the scan: decode it, measure its levels and
// mini waveform, guess a drum category from its path (short files only) and
// decide its tempo (path, then ACID chunk, then the audio of a loop). Reads
// one file; no lock, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "analysis/scratch.h"
#include "scan/scanned_file.h"
#include "scan/walk.h"

namespace tolvy::scan {

// Files this long or longer never get a drum category from the scan.
inline constexpr double kClassifyLimitSeconds = 8.0;

// The record of `file` for the batch, or none when it cannot be decoded (or
// has no channels or no sample rate): such a file is passed over silently.
// `root` is the source folder that relative paths are formed against.
std::optional<ScannedFile> analyse_file(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                        std::int64_t date_added);
// The same record, computed in the calling thread's `scratch`.
std::optional<ScannedFile> analyse_file(const FoundFile& file, std::string_view root, std::int64_t folder_id,
                                        std::int64_t date_added, analysis::AnalysisScratch& scratch);

}  // namespace tolvy::scan
