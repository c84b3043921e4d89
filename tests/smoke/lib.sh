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

# A WAV file of noise at PATH: 22050 Hz, mono, 16 bit, BYTES of samples
# (44100 a second).
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
write_noise_wav() { # PATH BYTES
  local path=$1 bytes=$2
  { printf RIFF; printf "$(le32 $((bytes + 36)))"; printf 'WAVEfmt '; printf "$(le32 16)"
    printf "$(le16 1)$(le16 1)$(le32 22050)$(le32 44100)$(le16 2)$(le16 16)"
    printf data; printf "$(le32 $bytes)"
    head -c "$bytes" </dev/urandom
  } >"$path"
}

# Starts the window ($TOLVY) in the background, its output in LOG.
start_window() { # LOG
  "$TOLVY" >"$1" 2>&1 &
  tolvy_pid=$!
  started+=("$tolvy_pid")
}

# A first run makes the library, then FOLDER is registered as its source (the
# native folder picker cannot be answered here); sets db to the library.
make_library_with_source() { # FOLDER
  echo "return JSON.stringify(await window.__TOLVY_IPC__.invoke('get_db_path', {}));" >"$work/path_probe.js"
  TOLVY_SMOKE_SCRIPT=$work/path_probe.js start_window "$work/run1.log"
  wait_for_line "$work/run1.log" "^tolvy smoke: .*library.db" "$tolvy_pid" "the library"
  stop_tolvy
  db=$XDG_DATA_HOME/Tolvy/library.db
  sqlite3 "$db" "INSERT INTO folders (id, path, added_at) VALUES (1, '$1', 1);" || fail "cannot register the folder"
}
