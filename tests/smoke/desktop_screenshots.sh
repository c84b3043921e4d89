#!/usr/bin/env bash
# Screenshots of the desktop window for looking at, by hand (not part of the
# test run):
#   tests/smoke/desktop_screenshots.sh [output folder]
# Starts the real `tolvy` window on a virtual X server with a generated WAV
# library (long names, tags, a comment, a favourite, duplicate copies) and
# writes PNGs of the window: every view (the list with a selection, the
# duplicates view with a copy checked, also scrolled sideways, the missing
# view) in a 1280 x 800 and a 1920 x 1080 window, and the compact window 360,
# 560 and 700 px wide with a search typed, in the dark and the light theme at
# 100 % and 150 %. A size is in the page's pixels: at 150 % the window is 1.5
# times as large, as a user who raises the scale of a window that size sees it.
# The page sets every state itself, through its own controls (theme button,
# scale shortcut, panel toggles, views, compact button, rows, search field);
# after each state it calls the host once (`get_db_path`, which the page never
# calls on its own) and waits for this script to answer through the
# file-asset origin that the screenshot is taken.
# TOLVY and SCREEN_PROBE name the binaries (default: build/ of this tree).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
TOLVY=${TOLVY:-$root/build/tolvy}
PROBE=${SCREEN_PROBE:-$root/build/tests/smoke/tolvy_screen_probe}
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-120}
out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/tolvy-desktop-shots-XXXXXX")}
mkdir -p "$out" && out=$(cd "$out" && pwd)
# Room for a 1920 x 1080 window at 150 %.
SCREEN_W=2900
SCREEN_H=1700

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-desktop-shots-work-XXXXXX")
tolvy_pid=""
# shellcheck source=lib.sh
source "$here/lib.sh"
trap cleanup EXIT

for tool in Xvfb dbus-daemon sqlite3 python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$TOLVY" ] || fail "no tolvy binary at $TOLVY (set TOLVY)"
[ -x "$PROBE" ] || fail "no screen probe at $PROBE (set SCREEN_PROBE)"
# The window is cut out of the screen with GdkPixbuf, through the system's
# Python and its GObject bindings.
CROP_PYTHON=${CROP_PYTHON:-/usr/bin/python3}
"$CROP_PYTHON" -c "import gi; gi.require_version('GdkPixbuf', '2.0')" 2>/dev/null \
  || fail "$CROP_PYTHON lacks the GObject bindings (python3-gi) for cropping"
crop() { # IN OUT X Y W H
  "$CROP_PYTHON" - "$@" <<'PY'
import sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
src, dst, x, y, w, h = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])
GdkPixbuf.Pixbuf.new_from_file(src).new_subpixbuf(x, y, w, h).savev(dst, 'png', [], [])
PY
}

use_private_session
mkdir -p "$work/ack"
export GSETTINGS_BACKEND=memory TOLVY_LOG_IPC=1

# The library of the browser screenshots: decaying tones in nested folders, a
# long-named 24-bit stereo loop, a long pad, and byte-identical copies.
samples=$work/Samples
python3 - "$samples" <<'PY' || fail "cannot write the WAV library"
import math, os, shutil, struct, sys, wave
root = sys.argv[1]
def write(path, seconds, rate=44100, channels=1, bits=16, freq=220, decay=4, amp=0.6):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    frames = round(seconds * rate)
    width = bits // 8
    top = (1 << (bits - 1)) - 1
    data = bytearray()
    for i in range(frames):
        v = round(math.sin(2 * math.pi * freq * i / rate) * math.exp(-decay * i / frames) * amp * top)
        data += v.to_bytes(width, 'little', signed=True) * channels
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels); w.setsampwidth(width); w.setframerate(rate); w.writeframes(bytes(data))
n = 0
for folder, count in (('Drums/Kicks', 6), ('Drums/Snares', 4), ('Loops', 5)):
    for i in range(count):
        name = '%s_%03d.wav' % (folder.split('/')[-1].lower(), i)
        write(os.path.join(root, folder, name), 0.6, freq=80 + n % 400, decay=6, amp=20000 / 32767)
        n += 1
write(os.path.join(root, 'Loops', 'Very Long Sample Name Of A Dusty Breakbeat Loop 128bpm.wav'), 3, rate=48000, channels=2, bits=24)
write(os.path.join(root, 'Pads', 'Warm Pad C minor.wav'), 6, channels=2)
for copy in ('Copies A', 'Copies B'):
    shutil.copyfile(os.path.join(root, 'Drums', 'Kicks', 'kicks_000.wav'), os.path.join(root, 'Pads', copy + ' kick.wav'))
shutil.copyfile(os.path.join(root, 'Loops', 'loops_001.wav'), os.path.join(root, 'Drums', 'loop copy.wav'))
PY

start_screen_and_bus "$SCREEN_W" "$SCREEN_H"

start_tolvy() { # LOG SCRIPT
  TOLVY_SMOKE_SCRIPT=$2 "$TOLVY" >"$1" 2>&1 &
  tolvy_pid=$!
  started+=("$tolvy_pid")
}
smoke_answer() { grep -m1 "^tolvy smoke: " "$1" | cut -c14-; }

# First run creates the library; its source folder is then registered (the
# native folder picker cannot be answered here).
echo "return JSON.stringify(await window.__TOLVY_IPC__.invoke('get_db_path', {}));" >"$work/path.js"
start_tolvy "$work/run-create.log" "$work/path.js"
wait_for_line "$work/run-create.log" "^tolvy smoke: .*library.db" "$tolvy_pid" "the library"
stop_tolvy
sqlite3 "$XDG_DATA_HOME/Tolvy/library.db" "INSERT INTO folders (id, path, added_at) VALUES (1, '$samples', 1);" \
  || fail "cannot register the folder"

# Second run: the page scans it; tags, a comment, a tempo and a favourite go in.
cat >"$work/fill.js" <<'JS'
const ipc = window.__TOLVY_IPC__;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const shown = () => Number(document.querySelector('[data-region="filelist"]')?.dataset.rows);
await ipc.invoke('scan_folder', { folderId: 1 });
for (let i = 0; i < 1200 && shown() !== 20; i++) await pause(100);
if (shown() !== 20) return 'listed ' + shown();
const files = await ipc.invoke('get_files', { filters: {} });
const id = (name) => files.find((f) => f.name === name).id;
await ipc.invoke('add_tags_to_files', { ids: [id('kicks_000.wav'), id('kicks_001.wav')], names: ['punchy', 'acoustic', 'dry', 'vintage', 'room'] });
await ipc.invoke('add_tags_to_files', { ids: [id('Very Long Sample Name Of A Dusty Breakbeat Loop 128bpm.wav')], names: ['breakbeat', 'dusty'] });
await ipc.invoke('update_comment', { id: id('kicks_001.wav'), comment: 'A comment long enough to be cut at the end of its column' });
await ipc.invoke('set_manual_bpm', { id: id('loops_000.wav'), bpm: 128.5 }).catch(() => {});
await ipc.invoke('toggle_favorite', { id: id('kicks_002.wav') });
await ipc.invoke('set_setting', { key: 'ui_hints', value: 'false' });
return 'filled';
JS
start_tolvy "$work/run-fill.log" "$work/fill.js"
wait_for_line "$work/run-fill.log" "^tolvy smoke: " "$tolvy_pid" "the scan"
[ "$(smoke_answer "$work/run-fill.log")" = "filled" ] || fail "the library was not filled: $(smoke_answer "$work/run-fill.log")"
stop_tolvy

sizes=("1280 800" "1920 1080")
compact_widths=(360 560 700)
written=()
failures=0

# One window per theme and scale; the page walks through every view and size.
shoot() { # THEME SCALE(1|1.5)
  local theme=$1 scale=$2 pct tag names=() size w h log js
  pct=$(awk "BEGIN { print int($scale * 100) }")
  for size in "${sizes[@]}"; do
    read -r w h <<<"$size"
    tag="${w}x${h}-$theme-$pct"
    names+=("view-list-$tag" "view-duplicates-$tag" "view-duplicates-scrolled-$tag" "view-missing-$tag")
  done
  for w in "${compact_widths[@]}"; do names+=("view-compact-$w-$theme-$pct"); done
  local names_json
  names_json=$(printf '"%s",' "${names[@]}")
  names_json="[${names_json%,}]"
  local sizes_json
  sizes_json=$(printf '[%s],' "${sizes[@]// /,}")
  sizes_json="[${sizes_json%,}]"
  js=$work/shots-$theme-$pct.js
  sed -e "s|@THEME@|'$theme'|" -e "s|@SCALE@|$scale|" -e "s|@NAMES@|$names_json|" \
      -e "s|@SIZES@|$sizes_json|" -e "s|@COMPACT@|[$(IFS=,; echo "${compact_widths[*]}")]|" \
      -e "s|@ACK@|'$work/ack/$theme-$pct'|" "$here/desktop_screenshots_page.js" >"$js"
  mkdir -p "$work/ack/$theme-$pct"
  log=$work/run-$theme-$pct.log
  start_tolvy "$log" "$js"
  local taken=0 waited=0 rect x y ww hh marks
  while :; do
    marks=$(grep -c "^tolvy ipc: ok get_db_path$" "$log")
    if ((marks > taken)); then
      local png=$out/${names[$taken]}.png
      rect=$("$PROBE" "$work/screen.png") || { echo "no screenshot for ${names[$taken]}" >&2; break; }
      read -r _ x y ww hh <<<"$rect"
      if [ "$x" = none ]; then cp "$work/screen.png" "$png"; else crop "$work/screen.png" "$png" "$x" "$y" "$ww" "$hh"; fi
      written+=("$png")
      touch "$work/ack/$theme-$pct/$taken"
      taken=$((taken + 1))
      waited=0
      continue
    fi
    grep -q "^tolvy smoke: " "$log" && break
    kill -0 "$tolvy_pid" 2>/dev/null || break
    ((waited++ > WAIT_SECONDS * 10)) && { echo "no shot within ${WAIT_SECONDS}s" >&2; break; }
    sleep 0.1
  done
  local answer
  answer=$(smoke_answer "$log")
  if [ "$answer" != "done" ] || ((taken != ${#names[@]})); then
    echo "$theme $pct %: $taken of ${#names[@]} shots; the page said: ${answer:-nothing}" >&2
    stop_tolvy
    mkdir -p "$out/logs" && cp "$log" "$out/logs/"
    return 1
  fi
  stop_tolvy
  mkdir -p "$out/logs" && cp "$log" "$out/logs/"
}

# TOLVY_SHOTS_ONLY="dark 1.5" takes one theme and scale only.
combos=("dark 1" "dark 1.5" "light 1" "light 1.5")
[ -n "${TOLVY_SHOTS_ONLY:-}" ] && combos=("$TOLVY_SHOTS_ONLY")
for combo in "${combos[@]}"; do
  # A window that stalls (it happens now and then on a busy machine) gets
  # one more try.
  # shellcheck disable=SC2086
  shoot $combo || shoot $combo || failures=$((failures + 1))
done
printf '%s\n' "${written[@]}"
((failures == 0)) || fail "$failures window(s) did not give every shot; logs above"
