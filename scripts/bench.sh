#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
for b in build/bench/*_bench; do
  [ -x "$b" ] || continue
  # The one-folder scan is a driver for the baseline comparison below.
  [ "$(basename "$b")" = scan_folder_bench ] && continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
echo "== scan against the one-thread tree"
bench/scan_baseline.sh
bench/hostile.sh
bench/survival.sh
