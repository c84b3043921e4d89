#!/usr/bin/env bash
# The interface scale's "+" in the desktop window stays under the pointer:
# with the window at the top-left corner of a larger screen (where it can
# only grow right and down) and in the middle of it (where it grows around
# its bottom-right corner), the settings popover is opened and "+" is pressed
# three times through XTest at one and the same point of the screen. Each
# press must step the scale (the window's title says 110 %, 125 %, 150 %)
# and none may reach "Reveal database".
# usage: scale_pointer.sh TOLVY DRAG_PROBE PAGE_PROBE_JS
set -uo pipefail

TOLVY=$1
DRAG_PROBE=$2
PAGE_PROBE=$3
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-120}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-scale-pointer-XXXXXX")
tolvy_pid=""
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
trap cleanup EXIT

for tool in Xvfb dbus-daemon xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
use_private_session
export GSETTINGS_BACKEND=memory TOLVY_LOG_IPC=1
start_screen_and_bus 2600 1600

# The window's top-left corner on the screen: "X Y".
corner() {
  local id
  id=$(top_level_window Tolvy)
  [ -n "$id" ] || { echo "none"; return; }
  xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}

# Waits until the shown window's title is TITLE.
wait_for_title() {
  local i
  for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
    xwininfo -root -children 2>/dev/null | grep -qF "\"$1\"" && return 0
    kill -0 "$tolvy_pid" 2>/dev/null || fail "tolvy ended before the title $1"
    sleep 0.1
  done
  fail "no window titled $1 within ${WAIT_SECONDS}s"
}

run_at() { # X Y
  local at="$1-$2" line plus sx sy cx cy step title probe
  sed -e "s/@X@/$1/; s/@Y@/$2/" "$PAGE_PROBE" >"$work/probe-$at.js"
  TOLVY_SMOKE_SCRIPT=$work/probe-$at.js "$TOLVY" >"$work/run-$at.log" 2>&1 &
  tolvy_pid=$!
  started+=("$tolvy_pid")
  wait_for_line "$work/run-$at.log" "^tolvy smoke: " "$tolvy_pid" "the page probe at $at"
  line=$(grep -m1 "^tolvy smoke: " "$work/run-$at.log")
  plus=$(sed -nE 's/.*plus=([0-9]+:[0-9]+).*/\1/p' <<<"$line")
  [ -n "$plus" ] && [[ $line == *"scale=100%"* ]] || fail "at $at the probe answered: $line"
  read -r cx cy < <(corner)
  [ "$cx $cy" = "$1 $2" ] || fail "the window stands at $cx $cy, not at $1 $2"
  sx=$((cx + ${plus%%:*}))
  sy=$((cy + ${plus##*:}))
  for step in 110 125 150; do
    # The probe clicks relative to the window's corner, which a step may move.
    read -r cx cy < <(corner)
    "$DRAG_PROBE" "$work/dropped" "click:$((sx - cx)):$((sy - cy))" >"$work/hand-$at-$step.log" 2>&1 &
    probe=$!
    started+=("$probe")
    title="Tolvy [$step%]"
    wait_for_title "$title"
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
    # Room for the popover to take its new place before the next press.
    sleep 0.5
  done
  ! grep -q "reveal_item_in_dir" "$work/run-$at.log" || fail "at $at a press reached Reveal database"
  stop_tolvy
  # The next run starts at 100 % again: the page keeps its scale in the web
  # view's storage.
  rm -rf "$work"/{home,data,config}
  use_private_session
  echo "window at $1,$2: three presses on + at $sx,$sy stepped to 150 %"
}

run_at 0 0
run_at 700 450
