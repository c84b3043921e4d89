#!/usr/bin/env bash
# What a hostile local client or an unlucky library can do, at the sizes of
# their targets (about 12 minutes), each part printing its own figures:
#   the deletion race: a sub-folder swapped for a link to an outside folder
#     while a permanent delete_files runs, 20 runs of 400 files (0 outside
#     files may go);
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
