#!/usr/bin/env bash
# First-scan files per second of this tree against an earlier commit (by
# default the last one whose scan analysed on one thread, before buffers were
# kept per thread), both built here and scanning the same generated realistic
# mix into a new library, alternately, several times. Prints the best of each
# and their ratio. Not part of the test command.
# Usage: bench/scan_baseline.sh [commit] [files] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-5b6c325}
files=${2:-2000}
runs=${3:-5}

if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "commit $base is not in this clone (a shallow one?); nothing to compare against"
  exit 0
fi

work=$(mktemp -d)
cleanup() {
  git worktree remove --force "$work/base" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

git worktree add --detach --quiet "$work/base" "$base"
cp bench/scan_folder_bench.cpp "$work/base/bench/"
cmake -S "$work/base" -B "$work/base/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/base/build" -j "$(nproc)" --target scan_folder_bench >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j "$(nproc)" --target scan_folder_bench >/dev/null

build/bench/scan_folder_bench --write-mix "$work/mix" "$files" >/dev/null
# Written back now rather than during a timed scan, whose commits would wait for it.
sync
# The first scans only warm the page cache and the code.
"$work/base/build/bench/scan_folder_bench" "$work/mix" "$work/warm-base.db" >/dev/null
build/bench/scan_folder_bench "$work/mix" "$work/warm-this.db" >/dev/null

rate() { sed -E 's/.* ([0-9]+) files\/s/\1/'; }
best_base=0
best_this=0
for ((i = 0; i < runs; i++)); do
  sync
  r=$("$work/base/build/bench/scan_folder_bench" "$work/mix" "$work/base-$i.db" | rate)
  ((r > best_base)) && best_base=$r
  sync
  r=$(build/bench/scan_folder_bench "$work/mix" "$work/this-$i.db" | rate)
  ((r > best_this)) && best_this=$r
  rm -f "$work"/*-"$i".db*
done
echo "first scan of $files files ($(nproc) cores), best of $runs:"
echo "  $base: $best_base files/s"
echo "  this tree: $best_this files/s"
awk -v a="$best_this" -v b="$best_base" 'BEGIN { printf "  ratio: %.2fx\n", a / b }'
