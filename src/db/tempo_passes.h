// The three passes over stored tempos that keep them plausible after every
// scan and tempo job: clearing path tempos that are really running numbers
// of a numbered pack, clearing automatic tempos of drum one-shots, and
// folding audio tempos by octaves toward their folder's reference. Each
// covers the whole library (missing files too), opens no transaction and
// runs inside the caller's, on the caller's connection under the AppDb lock.
#pragma once

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "drum_classifier/category.h"
#include "util/result.h"

namespace tolvy::db {

// One quoted code per category, in order: "'bd'", "'sd'", ...
std::vector<std::string> quote_drum_codes(const std::vector<drum_classifier::DrumCategory>& codes);

// Clears (bpm, bpm_source) of path tempos inside numbered packs that the
// file's own name or a marked folder does not back; the first failing
// statement's error.
Status recheck_path_bpms(Connection& conn);

// Clears every path, ACID or audio tempo of a file with a drum category.
Status clear_drum_oneshot_bpms(Connection& conn);

// Moves every audio tempo by octaves toward its pack's reference and makes
// files of the same pack and length agree; writes only changed audio rows.
Status correct_bpm_octaves(Connection& conn);

// The scan's final phase: the three passes in order in one transaction,
// committed only when all succeeded.
Status run_scan_tempo_passes(Connection& conn);

}  // namespace tolvy::db
