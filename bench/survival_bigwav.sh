#!/usr/bin/env bash
# Huge WAV files scanned through the real loopback host: a 4 GiB WAV (a
# sparse file with a valid 16-bit stereo header), then three of 1 GiB at once
# (one analysis thread each), each folder added through the host's folder
# dialog and scanned with scan_folder. Prints the host's peak resident memory
# during each scan (VmHWM, reset just before the scan) against its resident
# memory when idle, and whether every file got its row. Target: growth
# < 200 MB. Needs a build (scripts/build.sh); TOLVY_BIN overrides the binary.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${TOLVY_BIN:-build/tolvy}"
LIMIT_MB=200
work="$(mktemp -d "${TMPDIR:-/tmp}/tolvy-bigwav.XXXXXX")"
host_pid=""
events_pid=""
cleanup() {
  [[ -n "$events_pid" ]] && kill "$events_pid" 2>/dev/null || true
  [[ -n "$host_pid" ]] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A WAV header declaring `bytes` of 16-bit stereo 44.1 kHz samples, the
# samples themselves a hole in the file (silence on reading).
sparse_wav() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys, os
path, data = sys.argv[1], int(sys.argv[2])
data -= data % 4
riff = min(36 + data, 0xFFFFFFFF)
fmt = struct.pack('<HHIIHH', 1, 2, 44100, 44100 * 4, 4, 16)
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', riff) + b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt +
            b'data' + struct.pack('<I', data))
    f.truncate(44 + data)
EOF
}

mkdir -p "$work/data" "$work/config" "$work/One huge" "$work/Three large"
sparse_wav "$work/One huge/Field recording 4 GiB.wav" $((4 * 1024 * 1024 * 1024 - 64))
for i in 1 2 3; do sparse_wav "$work/Three large/Take $i 1 GiB.wav" $((1024 * 1024 * 1024)); done

export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
"$BIN" --serve --port 0 >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 1 200); do grep -q '^http://' "$work/host.out" 2>/dev/null && break; sleep 0.05; done
url="$(grep -m1 '^http://' "$work/host.out")"
[[ -n "$url" ]] || { echo "the host did not start"; cat "$work/host.err"; exit 1; }
base="${url%/}"
curl -sN "$base/events" >"$work/events" &
events_pid=$!
sleep 0.3

ipc() { curl -s -X POST -d "$2" "$base/ipc/$1"; }
kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$host_pid/status"; }

# add_folder waits for the folder dialog; answer it with the path.
add_folder() {
  local before answer id
  before="$(grep -c '^event: tolvy://dialog' "$work/events" || true)"
  ipc add_folder '{}' >"$work/add.out" &
  local add_pid=$!
  for _ in $(seq 1 200); do
    [[ "$(grep -c '^event: tolvy://dialog' "$work/events" || true)" -gt "$before" ]] && break
    sleep 0.05
  done
  id="$(grep -A2 '^event: tolvy://dialog' "$work/events" | grep '^id:' | tail -1 | tr -dc '0-9')"
  answer="$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1")"
  curl -s -X POST -d "$answer" "$base/dialog/$id" >/dev/null
  wait "$add_pid"
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["folderId"])' "$work/add.out"
}

scan_and_measure() {
  local label="$1" folder="$2" files="$3" id done_before idle peak growth rows sampled=0
  id="$(add_folder "$folder")"
  sleep 0.5
  idle="$(kib VmRSS)"
  echo 5 >"/proc/$host_pid/clear_refs"  # the peak from here on
  done_before="$(grep -c '^event: scan-done' "$work/events" || true)"
  local t0=$SECONDS
  ipc scan_folder "{\"folderId\":$id}" >/dev/null
  while [[ "$(grep -c '^event: scan-done' "$work/events" || true)" -le "$done_before" ]]; do
    kill -0 "$host_pid" 2>/dev/null || { echo "$label: the host died during the scan"; exit 1; }
    sleep 0.2
    sampled=$((sampled + 1))
  done
  peak="$(kib VmHWM)"
  growth=$(((peak - idle) / 1024))
  rows="$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM files").fetchone()[0])' \
    "$XDG_DATA_HOME/Tolvy/library.db")"
  printf '%-38s idle %6d MB  peak %6d MB  growth %5d MB (limit %d)  %3ds  %s\n' "$label" $((idle / 1024)) \
    $((peak / 1024)) "$growth" "$LIMIT_MB" $((SECONDS - t0)) "$([[ $growth -lt $LIMIT_MB ]] && echo PASS || echo FAIL)"
  grep -A1 '^event: scan-done' "$work/events" | tail -1 | sed 's/^data:/  scan-done:/'
  echo "  rows in the library after the scan: $rows (this scan adds $files)"
}

echo "== huge WAV files through the loopback host ($BIN)"
scan_and_measure "one 4 GiB WAV" "$work/One huge" 1
scan_and_measure "three 1 GiB WAVs on parallel threads" "$work/Three large" 3
