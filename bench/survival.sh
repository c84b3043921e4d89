#!/usr/bin/env bash
# What a hostile local client or an unlucky library can do, at the sizes of
# their targets (about 12 minutes), each part printing its own figures:
#   the deletion races: a sub-folder swapped for a link to an outside folder
#     while a permanent delete_files runs, 20 runs of 400 files (0 outside
#     files may go); a link to a library folder swapped for a real folder
#     while delete_folder_files deletes the link's path, and each file
#     swapped for a link while delete_files removes it, permanently and to
#     the Trash (0 wrong deletions); and a deletion killed part-way (SIGKILL),
#     permanently and to the Trash (0 rows left present with their file gone);
#   huge WAV files: a 4 GiB sparse WAV, then three of 1 GiB, scanned through
#     the real host (peak memory growth < 200 MB);
#   the loopback host against its clients: descriptors, 1-byte chunks, a
#     stalled event reader, 3,000 waiting dialogs.
# Needs a build (scripts/build.sh). Exits non-zero when a part misses.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
echo "== deletion race"
build/bench/survival_race "${TOLVY_RACE_RUNS:-20}" "${TOLVY_RACE_FILES:-400}" || status=1
echo "== huge WAV files"
bench/survival_bigwav.sh || status=1
echo "== loopback host against its clients"
TOLVY_BIN=build/tolvy node bench/survival_host.mjs || status=1
exit $status
