#!/usr/bin/env bash
# The desktop window, for real: starts `tolvy` on a virtual X server with its
# own session bus and temporary home folders, and proves that
#   - the embedded page loaded and made its own calls to the host,
#   - a command called through the page's bridge object came back from the
#     real core (the library path answered lies in the temporary data folder),
#   - events reach the page in order, ungranted operations and eval are
#     refused, the file-asset protocol answers whole files and byte ranges,
#     the page's media element plays a WAV file from it, window operations
#     resize the real window and the page hears it, and the page cannot
#     navigate away,
#   - the window is on screen at its configured 1200 x 700, with the class
#     its desktop entry names and an icon,
#   - closing keeps the window state, and a saved state is restored.
#   - the page's colour scheme follows the frame's theme and, for "system",
#     the desktop portal's colour scheme as it changes,
#   - reading the window's outer size and place and setting them again, ten
#     times, leaves the window where it was, and the page's frame is mounted
#     with its regions.
# usage: desktop_smoke.sh TOLVY SCREEN_PROBE PAGE_PROBE_JS FAKE_PORTAL
set -uo pipefail

TOLVY=$1
PROBE=$2
PAGE_PROBE=$3
FAKE_PORTAL=$4
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-40}
SCREEN_W=1600
SCREEN_H=1000
EVENT_COUNT=20

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-smoke-XXXXXX")
tolvy_pid=""

# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
trap cleanup EXIT

use_private_session
state_file=$XDG_CONFIG_HOME/com.quenvar.tolvy/.window-state.json

# Little-endian integers for the WAV header.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# Files for the page to fetch and play; the names need URL encoding.
sample_data="$work/samples/sample data #1 é.bin"
sample_wav="$work/samples/tone é.wav"
mkdir -p "$work/samples"
for _ in 1 2 3 4 5 6 7 8 9 10; do printf 0123456789; done >"$sample_data"
{ # 0.5 s of silence: 8000 Hz, mono, 16 bit
  printf RIFF; printf "$(le32 8036)"; printf 'WAVEfmt '; printf "$(le32 16)"
  printf "$(le16 1)$(le16 1)$(le32 8000)$(le32 16000)$(le16 2)$(le16 16)"
  printf data; printf "$(le32 8000)"; head -c 8000 /dev/zero
} >"$sample_wav"
sed -e "s|@SAMPLE_DATA@|\"$sample_data\"|g" -e "s|@SAMPLE_WAV@|\"$sample_wav\"|g" \
    -e "s|@EVENT_COUNT@|$EVENT_COUNT|g" "$PAGE_PROBE" >"$work/page_probe.js"
export TOLVY_LOG_IPC=1 TOLVY_SMOKE_SCRIPT=$work/page_probe.js

command -v Xvfb >/dev/null || fail "Xvfb is not installed"
command -v dbus-daemon >/dev/null || fail "dbus-daemon is not installed"
command -v xprop >/dev/null && command -v xwininfo >/dev/null || fail "xprop and xwininfo (x11-utils) are not installed"

start_screen_and_bus "$SCREEN_W" "$SCREEN_H"

# The desktop portal's colour scheme: light, then dark 1.5 s after it was
# first asked. No GNOME setting takes part.
export GSETTINGS_BACKEND=memory
"$FAKE_PORTAL" 2 1 1500 >"$work/portal" 2>"$work/portal.log" &
started+=($!)
wait_for_file "$work/portal" "the fake portal"

start_tolvy() {
  local log=$1
  "$TOLVY" >"$log" 2>&1 &
  tolvy_pid=$!
  started+=("$tolvy_pid")
}

# Closes the window the way the system asks a program to end; the window
# state must be written and the process must end on its own.
stop_tolvy() {
  local i
  kill -TERM "$tolvy_pid" 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    kill -0 "$tolvy_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$tolvy_pid" 2>/dev/null && fail "tolvy did not end after SIGTERM"
  wait "$tolvy_pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "tolvy ended with status $status"
}

window_rect() {
  "$PROBE" "$1" || fail "no screenshot"
}

state_has() {
  grep -qE "\"$1\": $2[,}]?\$" "$state_file" || fail "window state lacks $1 = $2: $(tr -d '\n' <"$state_file")"
}

# --- First run: no saved state.
log=$work/run1.log
start_tolvy "$log"
wait_for_line "$log" "^tolvy smoke: " "$tolvy_pid" "answer of the page probe"
line=$(grep -m1 "^tolvy smoke: " "$log")
expect "\"dbPath\":\"$XDG_DATA_HOME/Tolvy/library.db\""
events=""
for ((n = 0; n < EVENT_COUNT; n++)); do events+="${events:+,}$n:Окно ✓"; done
expect "\"events\":\"$events\""
expect '"close":"rejected: Command plugin:window|close not allowed by ACL"'
expect '"eval":"blocked"'
expect '"whole":"200 - 100 0123456789"'
expect '"range":"206 bytes 10-19/100 10 0123456789"'
expect '"multi":"206 multipart 0-1 5-6"'
expect '"missing":404'
expect '"untokened":403'
expect '"scheme":"206 bytes 10-19/100 10 0123456789"'
expect '"audio":"duration 0.5"'
expect '"outerSize":"1250x720"'
expect '"resized":"1250x720 1200x700"'
expect "\"workArea\":\"${SCREEN_W}x${SCREEN_H}\""
expect '"stayed":"tolvy://localhost/index.html"'
expect '"schemes":"dark light dark light dark"'
expect '"pageTheme":"dark"'
expect '"drift":"0,0,0,0"'
expect "\"minClamped\":\"${SCREEN_W}x${SCREEN_H}\""
expect '"regions":"toolbar,sidebar,filelist,inspector,statusbar"'
[ -f "$XDG_DATA_HOME/Tolvy/library.db" ] || fail "the library was not created in the temporary data folder"
# The page's own start-up calls (any but those the probe made) went through
# the host too.
probe_calls='get_db_path|plugin:event\|.*|plugin:window\|(close|set_size|outer_size|current_monitor)'
grep -E "^tolvy ipc: ok " "$log" | grep -vqE " ($probe_calls)\$" || fail "the page made no call of its own"

sleep 1  # let the first frame settle before the screenshot
rect=$(window_rect "$PWD/desktop-smoke-first-run.png")
expected="window $(((SCREEN_W - 1200) / 2)) $(((SCREEN_H - 700) / 2)) 1200 700"
[ "$rect" = "$expected" ] || fail "first run: expected '$expected' on screen, saw '$rect'"

# The desktop pairs the window with the menu entry com.quenvar.tolvy.desktop
# and its icon by WM_CLASS (the entry's StartupWMClass): both parts are the
# identifier. The program name GTK reports (Wayland's application id) is the
# same; without a GtkApplication there is no _GTK_APPLICATION_ID. Run from
# the build folder, the icon is the compiled-in 32 x 32 one (installed, the
# icon theme's sizes join it).
window=$(top_level_window Tolvy)
[ -n "$window" ] || fail "no top-level window named Tolvy: $(xwininfo -root -children)"
class=$(xprop -id "$window" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "com.quenvar.tolvy", "com.quenvar.tolvy"' ] || fail "the window's class is $class"
xprop -id "$window" _NET_WM_ICON | grep -qF 'Icon (32 x 32)' || fail "the window has no 32 x 32 icon"

stop_tolvy
[ -f "$state_file" ] || fail "no window state was saved at $state_file"
state_has width 1200
state_has height 700
state_has maximized false
state_has visible true
state_has decorated true
state_has fullscreen false

# --- Second run: a saved state is restored, and kept again on close.
cat >"$state_file" <<'EOF'
{
  "main": {
    "width": 1300,
    "height": 720,
    "x": 40,
    "y": 30,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
}
EOF
# This time the probe only asks for the library path: the window keeps the
# size it was given.
echo "return JSON.stringify(await window.__TOLVY_IPC__.invoke('get_db_path', {}));" >"$work/path_probe.js"
export TOLVY_SMOKE_SCRIPT=$work/path_probe.js
log=$work/run2.log
start_tolvy "$log"
wait_for_line "$log" "^tolvy smoke: .*library.db" "$tolvy_pid" "answer of the page probe"
sleep 1
rect=$(window_rect "$PWD/desktop-smoke-restored.png")
[ "$rect" = "window 40 30 1300 720" ] || fail "second run: expected the saved 1300x720 at 40,30, saw '$rect'"
stop_tolvy
state_has width 1300
state_has height 720
state_has x 40
state_has y 30

echo "desktop smoke: page, core, window and window state all answered"
