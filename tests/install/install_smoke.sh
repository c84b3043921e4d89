#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a
# user, and proves that
#   - exactly the program, its desktop entry, its icons (at their real sizes),
#     its AppStream data, the drag image, its manual page, changelog and
#     copyright file are installed,
#   - the entry and the AppStream data pass the freedesktop validators and
#     name the installed program, icon and version (the package check reads
#     the manual page, changelog and copyright file),
#   - the installed program serves the page on loopback and answers it, with
#     its resources found in the prefix,
#   - its desktop window (under a virtual X server) carries the class the
#     entry names and the icon theme's icons, and a second start stops with
#     status 3.
# usage: install_smoke.sh CMAKE BUILD_DIR CONFIG_JSON WITH_WINDOW(1|0)
set -uo pipefail

CMAKE=$1
BUILD_DIR=$2
CONFIG=$3
WITH_WINDOW=$4
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-40}

# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
begin_check install "$CONFIG"

prefix=$work/prefix
"$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"
expect_tree "$prefix" "./bin/tolvy
./share/applications/$APP_ID.desktop
./share/doc/tolvy/changelog.gz
./share/doc/tolvy/copyright
./share/icons/hicolor/32x32/apps/$APP_ID.png
./share/icons/hicolor/128x128/apps/$APP_ID.png
./share/icons/hicolor/256x256/apps/$APP_ID.png
./share/man/man1/tolvy.1.gz
./share/metainfo/$APP_ID.metainfo.xml
./share/tolvy/icons/32x32.png"
expect_icon_sizes "$prefix/share"
expect_valid_metadata "$prefix/share" "$prefix/bin" "$version"
expect_serving "$prefix/bin/tolvy" "$version" "$prefix/share/tolvy"

# The desktop window, where the build has one.
if [ "$WITH_WINDOW" != 1 ]; then
  echo "install smoke: this build has no desktop window; installed tree, metadata and loopback host answered"
  exit 0
fi
for tool in Xvfb dbus-daemon xprop xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
start_screen_and_bus 1600 1000
export XDG_DATA_DIRS=$prefix/share:/usr/local/share:/usr/share
log=$work/window.log
"$prefix/bin/tolvy" >"$log" 2>&1 &
tolvy_pid=$!
started+=("$tolvy_pid")
window=""
for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
  window=$(top_level_window Tolvy)
  [ -n "$window" ] && break
  kill -0 "$tolvy_pid" 2>/dev/null || fail "the installed tolvy ended before its window appeared"
  sleep 0.1
done
[ -n "$window" ] || fail "no window named Tolvy within ${WAIT_SECONDS}s: $(xwininfo -root -children)"
class=$(xprop -id "$window" WM_CLASS)
[ "$class" = "WM_CLASS(STRING) = \"$APP_ID\", \"$APP_ID\"" ] || fail "the window's class is $class"
# The compiled-in icon is 32 x 32 alone; the theme's installed sizes join it
# (GTK picks which of them go on the window; here it leaves 256 off).
icons=$(xprop -id "$window" _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | sort -u | tr '\n' ' ')
[[ "$icons" == *"Icon (32 x 32)"* && "$icons" == *"Icon (128 x 128)"* ]] ||
  fail "the window's icons are '$icons', not the icon theme's"

# A second start on the same library leaves the first and ends with status 3.
"$prefix/bin/tolvy" >"$work/second.log" 2>&1
status=$?
[ "$status" -eq 3 ] || fail "a second start ended with status $status, not 3"
grep -q "Tolvy is already running on the library in $XDG_DATA_HOME/Tolvy" "$work/second.log" ||
  fail "a second start did not say the library is in use"
kill -0 "$tolvy_pid" 2>/dev/null || fail "the first tolvy ended when a second one started"
stop_tolvy
echo "install smoke: installed tree, metadata, loopback host and window all answered"
