#!/usr/bin/env bash
# A long command answer (a list of several MB) reaches the page in the
# desktop window exactly as the loopback host answers it for the same
# library: the answer's text byte for byte, and the value the page's bridge
# resolves with. The window hands it over through one fetch from its
# loopback listener, once; a short answer still comes through the message
# handler. An error answer rejects with the same value in both. The names
# carry non-ASCII text, quotes, backslashes and a line separator.
# usage: long_answer.sh TOLVY PAGE_PROBE_JS
set -uo pipefail

TOLVY=$1
PAGE_PROBE=$2
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-60}
ROWS=12000

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-long-answer-XXXXXX")
tolvy_pid=""

# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
trap cleanup EXIT

use_private_session
unset DISPLAY
export GSETTINGS_BACKEND=memory

for tool in Xvfb dbus-daemon sqlite3 curl sha256sum node; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# The loopback host on a port of its own; its URL in $url.
start_serve() {
  # The shell truncates the file only once the new process is under way; an
  # earlier run's URL left in it would be read first on a busy machine.
  rm -f "$work/serve.out"
  "$TOLVY" --serve --port 0 >"$work/serve.out" 2>"$work/serve.log" &
  tolvy_pid=$!
  started+=("$tolvy_pid")
  wait_for_line "$work/serve.out" "^http://127\.0\.0\.1:" "$tolvy_pid" "the loopback host's URL"
  url=$(head -n1 "$work/serve.out")
}
# POSTs the command NAME with the JSON BODY; the answer's body goes to FILE.
call_serve() {
  curl -sS -o "$3" -X POST -H 'Content-Type: application/json' --data "$2" "${url}ipc/$1" \
    || fail "the loopback host did not answer $1"
}

# The library, then its rows written straight into it.
start_serve
stop_tolvy
db=$XDG_DATA_HOME/Tolvy/library.db
[ -f "$db" ] || fail "the library was not created"
sep=$'\xe2\x80\xa8'  # U+2028 LINE SEPARATOR
sqlite3 "$db" <<SQL || fail "cannot write the rows"
BEGIN;
INSERT INTO folders (id, path, added_at) VALUES (1, '$work/samples', 1);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ROWS - 1)
INSERT INTO files (folder_id, path, name, duration, file_size, channels, bit_depth, sample_rate, category,
                   date_added, file_created_at, peak_abs, rms_total, bpm, bpm_source, is_favorite, comment)
SELECT 1, '$work/samples/Pack' || (i % 40) || '/' || nm, nm, 0.1 + i / 7.0, 20000 + i * 7, 1 + i % 2, 24,
       48000, CASE WHEN i % 7 = 0 THEN 'bd' ELSE 'none' END, 1700000000 + i, 1600000000 + i, 0.1 + (i % 89) / 100.0,
       0.01 + (i % 53) / 1000.0, CASE WHEN i % 5 = 0 THEN 80 + i % 90 END, CASE WHEN i % 5 = 0 THEN 'path' END,
       i % 20 = 3, CASE WHEN i % 9 = 0 THEN 'Окно "ü" \\ ✓$sep' || i ELSE '' END
FROM (SELECT i, 'kick é ✓ "' || i || '" \\ 🥁.wav' AS nm FROM n);
COMMIT;
SQL

# What the loopback host answers.
start_serve
call_serve get_files '{"filters":{}}' "$work/list.json"
call_serve get_files '{"filters":5}' "$work/error.json"
stop_tolvy
bytes=$(wc -c <"$work/list.json")
((bytes > 2 * 1024 * 1024)) || fail "the list is too short to be a long answer: $bytes bytes"
raw_sha=$(sha256sum "$work/list.json" | cut -d' ' -f1)
# The value as the page's JSON.stringify writes it, for the bridge's value.
value_sha=$(node -e 'const fs = require("fs"); process.stdout.write(JSON.stringify(JSON.parse(fs.readFileSync(process.argv[1], "utf8"))))' \
  "$work/list.json" | sha256sum | cut -d' ' -f1)
error=$(cat "$work/error.json")
case "$error" in
  \"invalid\ args*) ;;
  *) fail "the loopback host's error answer is not an error text: $error" ;;
esac

# The same calls from the page in the desktop window.
start_screen_and_bus 1280 800
export TOLVY_SMOKE_SCRIPT=$PAGE_PROBE
"$TOLVY" >"$work/window.log" 2>&1 &
tolvy_pid=$!
started+=("$tolvy_pid")
wait_for_line "$work/window.log" "^tolvy smoke: " "$tolvy_pid" "answer of the page probe"
line=$(grep -m1 "^tolvy smoke: " "$work/window.log")
expect '"rawOk":true'
expect '"fetched":true'
expect '"again":404'
expect '"shortInline":true'
expect "\"rawBytes\":$bytes,"
expect "\"rawSha\":\"$raw_sha\""
expect "\"rows\":$ROWS,"
expect "\"valueSha\":\"$value_sha\""
# The rejection's value, as JSON text inside the probe's JSON.
expect "\"error\":$(node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$error")"
stop_tolvy

echo "long answer: $bytes bytes reached the page as the loopback host answers them"
