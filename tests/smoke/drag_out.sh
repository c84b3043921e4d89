#!/usr/bin/env bash
# Dragging samples out of the desktop window, for real: `tolvy` on a virtual
# X server lists a scanned folder of WAV files; a drop-target window of the
# test receives the text/uri-list of the rows dragged onto it after a press,
# a move and a release synthesized through XTest. Of a selection of three
# rows whose middle file was deleted on disk, only the two files present
# arrive, and the deleted one is marked missing in the library. On the way
# the page's waveform player plays a file from the desktop's audio origin.
# usage: drag_out.sh TOLVY DRAG_PROBE PAGE_PROBE_JS
set -uo pipefail

TOLVY=$1
DRAG_PROBE=$2
PAGE_PROBE=$3
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-120}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-drag-XXXXXX")
tolvy_pid=""

# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
trap cleanup EXIT

use_private_session
mkdir -p "$work/samples"
export GSETTINGS_BACKEND=memory TOLVY_LOG_IPC=1

# Five WAV files of noise of 1.5 s each.
names=(a_tone b_tone c_tone d_tone e_tone)
for i in "${!names[@]}"; do write_noise_wav "$work/samples/${names[$i]}.wav" 66150; done

command -v Xvfb >/dev/null || fail "Xvfb is not installed"
command -v dbus-daemon >/dev/null || fail "dbus-daemon is not installed"
command -v sqlite3 >/dev/null || fail "sqlite3 is not installed"

start_screen_and_bus 1600 1000

# First run: the library is created; then its source folder is registered
# (the native folder picker cannot be answered here).
make_library_with_source "$work/samples"

# Second run: the page scans, lists, plays, and reports where its rows lie.
sed -e "s|@FILE_COUNT@|${#names[@]}|g" "$PAGE_PROBE" >"$work/page_probe.js"
TOLVY_SMOKE_SCRIPT=$work/page_probe.js start_window "$work/run2.log"
wait_for_line "$work/run2.log" "^tolvy smoke: " "$tolvy_pid" "answer of the page probe"
line=$(grep -m1 "^tolvy smoke: " "$work/run2.log")
expect '"listed":5'
expect '"order":"a_tone,b_tone,c_tone,d_tone,e_tone"'
expect '"ready":"ready"'
expect '"player":"played"'
expect '"audioOrigin":"loopback"'

point() { # NAME -> "X:Y" of the row's name cell
  local rest=${line#*\"rows\":\"}
  rest=${rest%%\"*}
  local item
  for item in $rest; do
    [ "${item%%:*}" = "$1" ] && { echo "${item#*:}"; return; }
  done
  fail "no row $1 in: $line"
}
a=$(point a_tone)
c=$(point c_tone)

# The middle file of the selection goes from disk behind the library's back.
rm "$work/samples/b_tone.wav"
"$DRAG_PROBE" "$work/dropped" "click:$a" "shiftclick:$c" "drag:$a" >"$work/probe.log" 2>&1 \
  || fail "the drop target received nothing"

expected="file://$work/samples/a_tone.wav
file://$work/samples/c_tone.wav"
[ "$(cat "$work/dropped")" = "$expected" ] || fail "dropped: $(tr '\n' ' ' <"$work/dropped"); expected: $(echo $expected)"
grep -qE "^tolvy ipc: ok plugin:drag\|start_drag" "$work/run2.log" || fail "the page did not start the drag"
missing=$(sqlite3 "$db" "SELECT is_missing FROM files WHERE name = 'b_tone.wav';")
[ "$missing" = "1" ] || fail "the deleted file is not marked missing (is_missing=$missing)"
stop_tolvy

echo "drag out: the drop target received the present files of the dragged rows; the player played"
