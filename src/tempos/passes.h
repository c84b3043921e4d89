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

namespace tolvy::tempos {

// One quoted code per category, in order: "'bd'", "'sd'", ...
std::vector<std::string> quote_drum_codes(const std::vector<drum_classifier::DrumCategory>& codes);

// Clears (bpm, bpm_source) of path tempos inside numbered packs that the
// file's own name or a marked folder does not back; the first failing
// statement's error.
Status recheck_path_bpms(db::Connection& conn);

// Clears every path, ACID or audio tempo of a file with a drum category.
Status clear_drum_oneshot_bpms(db::Connection& conn);

// Moves every audio tempo by octaves toward its pack's reference and makes
// files of the same pack and length agree; writes only changed audio rows.
Status correct_bpm_octaves(db::Connection& conn);

// The scan's final phase: the three passes in order in one transaction,
// committed only when all succeeded. The stored rows come out as the three
// whole-library passes leave them, but only the first run on a connection
// reads the whole library: it then lists every later change of a column the
// passes read (temporary triggers of this connection), and later runs redo
// the passes for the changed rows and packs alone, and the octave pass also
// for the packs below a folder whose tempos from names or the user changed
// (their reference may come from there). Each pass's result for a pack
// depends only on the rows of that pack and, for the octave pass, of the
// folders above it, and the passes' own writes are listed too, so a pack
// that nothing touched since the last run would come out of a whole run
// unchanged. A write by another connection, a change of the folders table, a
// long or unreadable list, or a name that the folder seeks cannot place
// makes the run (or its octave pass) whole.
Status run_scan_tempo_passes(db::Connection& conn);

}  // namespace tolvy::tempos
