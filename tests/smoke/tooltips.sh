#!/usr/bin/env bash
# Native tooltips of the desktop window never outlive what they describe:
# `tolvy` on a virtual X server lists a scanned folder of WAV files; the
# pointer, driven through XTest, rests on a row's name until GTK shows its
# tooltip, then right-clicks it: the file menu opens and no tooltip window
# is mapped over it while the pointer stays still. Then the pointer rests on
# Cancel during a scan of a larger folder until its tooltip shows; when the
# scan ends and Cancel turns back into Rescan, the tooltip goes.
# usage: tooltips.sh TOLVY TOOLTIP_PROBE PAGE_PROBE_JS [SCREEN_PROBE]
# With SCREEN_PROBE and TOLVY_SHOTS_DIR set, the window with the menu open is
# also saved there (menu-THEME.png), in the theme TOLVY_THEME (dark, light).
set -uo pipefail

TOLVY=$1
PROBE=$2
PAGE_PROBE=$3
SCREEN_PROBE=${4:-}
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-120}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-tooltips-XXXXXX")
tolvy_pid=""

# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
trap cleanup EXIT

use_private_session
mkdir -p "$work/samples" "$work/many"
export GSETTINGS_BACKEND=memory TOLVY_LOG_IPC=1

command -v Xvfb >/dev/null || fail "Xvfb is not installed"
command -v dbus-daemon >/dev/null || fail "dbus-daemon is not installed"
command -v sqlite3 >/dev/null || fail "sqlite3 is not installed"
command -v python3 >/dev/null || fail "python3 is not installed"

# WAV files of noise of 1 s each.
names=(a_tone b_tone c_tone)
for n in "${names[@]}"; do write_noise_wav "$work/samples/$n.wav" 44100; done
# The second folder keeps a scan busy for a few seconds: 12000 names of one file.
write_noise_wav "$work/many/hit_0.wav" 44100
python3 -c 'import os, sys
for i in range(1, 12000): os.link(sys.argv[1] + "/hit_0.wav", sys.argv[1] + "/hit_%d.wav" % i)' "$work/many" \
  || fail "cannot write the larger folder"

start_screen_and_bus 1600 1000

make_library_with_source "$work/samples"

sed -e "s|@FILE_COUNT@|${#names[@]}|g" -e "s|@THEME@|${TOLVY_THEME:-dark}|g" "$PAGE_PROBE" >"$work/page_probe.js"
TOLVY_SMOKE_SCRIPT=$work/page_probe.js start_window "$work/run2.log"
wait_for_line "$work/run2.log" "^tolvy smoke: " "$tolvy_pid" "answer of the page probe"
line=$(grep -m1 "^tolvy smoke: " "$work/run2.log")
expect '"listed":3'
expect '"nameTitle":"a_tone.wav"'

field() { # NAME -> "X:Y"
  local rest=${line#*\"$1\":\"}
  echo "${rest%%\"*}"
}
name=$(field name)
rescan=$(field rescan)
nx=${name%%:*}
ny=${name#*:}
markers() { grep -c "^tolvy ipc: ok get_db_path" "$work/run2.log"; }

# A right click on a row's name opens the menu at the pointer, and no
# tooltip is mapped while the pointer rests there: neither when the click
# follows the pointer's arrival at once (WebKit's news of the name's tooltip
# then comes after the press), nor when the name's tooltip was showing.
before=$(markers)
"$PROBE" "move:$((nx - 150)):$((ny + 300))" "wait:800" "menu:$nx:$ny" "none:3000" "click:$((nx - 150)):$((ny + 300))" "wait:500" \
  "move:$((nx - 3)):$ny" "move:$nx:$ny" "shown:5000" "menu:$nx:$ny" "none:3000" >"$work/menu.log" 2>&1
menu_rc=$?
cat "$work/menu.log"
[ "$(markers)" -eq $((before + 2)) ] || fail "the file menu did not open twice"
[ "$menu_rc" -eq 0 ] || fail "a tooltip showed over the file menu: $(tr '\n' ' ' <"$work/menu.log")"
if [ -n "$SCREEN_PROBE" ] && [ -n "${TOLVY_SHOTS_DIR:-}" ]; then
  mkdir -p "$TOLVY_SHOTS_DIR"
  "$SCREEN_PROBE" "$TOLVY_SHOTS_DIR/menu-${TOLVY_THEME:-dark}.png" >/dev/null || fail "no screenshot"
fi
"$PROBE" "click:$((nx - 150)):$((ny + 300))" "wait:300" >/dev/null 2>&1

# Cancel's tooltip during a scan of the larger folder goes when Rescan is back.
sqlite3 "$db" "INSERT INTO folders (id, path, added_at) VALUES (2, '$work/many', 2);" || fail "cannot register the second folder"
before=$(markers)
rx=${rescan%%:*}
ry=${rescan#*:}
"$PROBE" "click:$rx:$ry" "wait:400" "move:$((rx + 2)):$ry" "shown:5000" >"$work/cancel.log" 2>&1 \
  || fail "Cancel showed no tooltip: $(tr '\n' ' ' <"$work/cancel.log")"
for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
  [ "$(markers)" -gt "$before" ] && break
  sleep 0.1
done
[ "$(markers)" -gt "$before" ] || fail "the scan did not end"
"$PROBE" "gone:400" "none:2000" >>"$work/cancel.log" 2>&1
cancel_rc=$?
cat "$work/cancel.log"
[ "$cancel_rc" -eq 0 ] || fail "Cancel's tooltip outlived it: $(tr '\n' ' ' <"$work/cancel.log")"
stop_tolvy

echo "tooltips: none over the file menu; Cancel's went with it"
