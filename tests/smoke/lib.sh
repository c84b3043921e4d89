# Shared helpers of the desktop smoke scripts; the caller sets $work and
# WAIT_SECONDS before using them, adds each process it starts to `started`
# and has `cleanup` run on exit.

started=()

# Stops every started process, waits for it, and removes the work folder.
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}

# Home, data, config, cache and runtime folders of our own below $work, and
# no trace of the caller's desktop session (no accessibility bus to wait for).
use_private_session() {
  mkdir -p "$work"/{home,data,config,cache,runtime}
  chmod 700 "$work/runtime"
  export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
  unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1
}

fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$work"/*.log; do
    [ -f "$f" ] && { echo "--- last lines of ${f##*/}" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

# Ends the started tolvy ($tolvy_pid) and waits for it.
stop_tolvy() {
  kill -TERM "$tolvy_pid" 2>/dev/null
  wait "$tolvy_pid" 2>/dev/null
}

# Fails unless the page probe's answer line ($line) holds TEXT.
expect() {
  case "$line" in
    *"$1"*) ;;
    *) fail "the page probe lacks $1 in: $line" ;;
  esac
}

# Waits until FILE holds a line matching PATTERN; fails when PID ends first.
wait_for_line() {
  local file=$1 pattern=$2 pid=$3 what=$4 i
  for ((i = 0; i < WAIT_SECONDS * 10; i++)); do
    grep -qE "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "tolvy ended before $what"
    sleep 0.1
  done
  fail "no $what within ${WAIT_SECONDS}s"
}

wait_for_file() {
  local file=$1 what=$2 i
  for ((i = 0; i < 100; i++)); do
    [ -s "$file" ] && return 0
    sleep 0.1
  done
  fail "$what did not start"
}

# A virtual screen of W×H on a free display number (black where no window is)
# and a session bus of our own, both exported; no real desktop is touched.
start_screen_and_bus() {
  local w=$1 h=$2
  Xvfb -displayfd 3 -screen 0 "${w}x${h}x24" -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
  started+=($!)
  wait_for_file "$work/display" "Xvfb"
  export DISPLAY=":$(head -n1 "$work/display")"
  dbus-daemon --session --nofork --print-address >"$work/bus" 2>"$work/dbus.log" &
  started+=($!)
  wait_for_file "$work/bus" "dbus-daemon"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
}

# The id of the first shown top-level window whose title starts with TITLE
# (GTK's hidden leader window carries the program's title too), from lines like
#   0x1000003 "Tolvy": ("com.quenvar.tolvy" "com.quenvar.tolvy")  1200x700+200+150  +200+150
top_level_window() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | sed -nE "s/^ *(0x[0-9a-f]+) \"$1.*/\1/p"); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$id"; return; }
  done
}
