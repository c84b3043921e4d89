# shellcheck shell=bash
# Shared start and checks of an installed or unpacked Tolvy tree; sourced by
# the install checks, it brings in tests/smoke/lib.sh too.

# shellcheck source=../smoke/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../smoke/lib.sh"

APP_ID=com.quenvar.tolvy

# The start of a check named NAME: a work folder of its own (removed on
# exit, with whatever was started), a private session below it, and
# $version, read from CONFIG_JSON.
begin_check() {
  local name=$1 config=$2
  work=$(mktemp -d "${TMPDIR:-/tmp}/tolvy-$name-XXXXXX")
  work=$(cd "$work" && pwd -P)
  tolvy_pid=""
  trap cleanup EXIT
  use_private_session
  version=$(config_version "$config")
  [ -n "$version" ] || fail "no version in $config"
}

# The version the application's configuration carries.
config_version() {
  sed -nE 's/^  "version": "([^"]+)",?$/\1/p' "$1"
}

# Fails unless the files below ROOT (as "./path" lines) are exactly EXPECTED.
expect_tree() {
  local root=$1 expected=$2 seen
  seen=$(cd "$root" && find . \( -type f -o -type l \) | sort)
  [ "$seen" = "$(sort <<<"$expected")" ] || fail "files below $root differ from the expected list:
$(diff <(sort <<<"$expected") <(echo "$seen"))"
}

# Width and height of a PNG file, from its header.
png_size() {
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

# Every hicolor icon below SHARE has the pixel size its folder names.
expect_icon_sizes() {
  local share=$1 size
  for size in 32 128 256; do
    local icon=$share/icons/hicolor/${size}x${size}/apps/$APP_ID.png
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
  done
}

# The desktop entry and the AppStream data below SHARE pass the freedesktop
# validators and name what is installed beside them.
expect_valid_metadata() {
  local share=$1 bindir=$2 version=$3 out
  local entry=$share/applications/$APP_ID.desktop metainfo=$share/metainfo/$APP_ID.metainfo.xml
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate warns: $out"
  out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  grep -qE '^[EW]:' <<<"$out" && fail "appstreamcli validate warns: $out"
  entry_has() { grep -qxF "$1" "$entry" || fail "the desktop entry lacks the line $1"; }
  entry_has "Name=Tolvy"
  entry_has "Exec=tolvy"
  entry_has "Icon=$APP_ID"
  entry_has "Categories=AudioVideo;Audio;"
  entry_has "StartupNotify=true"
  entry_has "StartupWMClass=$APP_ID"
  local word
  for word in samples drums WAV loops; do
    grep -qE "^Keywords=(.*;)?$word;" "$entry" || fail "the desktop entry's keywords lack $word"
  done
  [ -x "$bindir/tolvy" ] || fail "Exec names tolvy, but $bindir/tolvy is not an executable"
  grep -qF "<id>$APP_ID</id>" "$metainfo" || fail "the AppStream id is not $APP_ID"
  grep -qF "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
    fail "the AppStream data does not launch $APP_ID.desktop"
  grep -qE "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"/>" "$metainfo" ||
    fail "the AppStream data's release is not $version"
}

# Starts BIN --serve with the private session's folders, answers two page
# calls and a resource lookup through it, then ends it. The version it
# reports must be VERSION and its resources must lie in RESOURCES.
expect_serving() {
  local bin=$1 version=$2 resources=$3 log=$work/serve.log url answer
  "$bin" --serve >"$work/serve.url" 2>"$log" &
  tolvy_pid=$!
  started+=("$tolvy_pid")
  wait_for_line "$work/serve.url" '^http://127\.0\.0\.1:[0-9]+/[^/]+/$' "$tolvy_pid" "the loopback URL"
  url=$(head -n1 "$work/serve.url")
  call() { curl -sS --fail-with-body -X POST -d "$2" "${url}ipc/$1"; }
  answer=$(call get_setting '{"key":"theme"}') || fail "get_setting failed: $answer"
  [[ "$answer" == null || "$answer" == \"*\" ]] || fail "get_setting answered $answer"
  answer=$(call plugin%3Aapp%7Cversion '{}') || fail "the version query failed: $answer"
  [ "$answer" = "\"$version\"" ] || fail "the program reports version $answer, the package $version"
  answer=$(call plugin%3Apath%7Cresolve_directory '{"directory":11,"path":"icons/32x32.png"}') ||
    fail "resolving the drag image failed: $answer"
  [ "$answer" = "\"$resources/icons/32x32.png\"" ] || fail "the drag image resolved to $answer, not below $resources"
  [ -f "$resources/icons/32x32.png" ] || fail "the drag image is not installed"
  [ -f "$XDG_DATA_HOME/Tolvy/library.db" ] || fail "the library was not made in the temporary data folder"
  stop_tolvy
}

# The manual page, changelog and copyright file below SHARE, for VERSION;
# UI_PACKAGE is the page's package.json, whose libraries are built into the
# program.
expect_documents() {
  local share=$1 version=$2 ui_package=$3 out
  local page=$share/man/man1/tolvy.1.gz doc=$share/doc/tolvy

  # The manual page renders without a warning and tells what a user must
  # know to run the program and find its files.
  out=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) || fail "groff could not render $page: $out"
  [ -z "$out" ] || fail "groff warns about $page: $out"
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>"$work/man.log" | col -bx) || fail "man -l $page failed"
  [ -s "$work/man.log" ] && fail "man -l warns about $page: $(cat "$work/man.log")"
  local heading text
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES; do
    grep -qx "$heading" <<<"$out" || fail "the manual page has no section $heading"
  done
  for text in "--serve" "--port" "tolvy.lock" "library.db" ".window-state.json" "Tolvy $version"; do
    grep -qF -- "$text" <<<"$out" || fail "the manual page does not mention $text"
  done
  # Each exit status the program uses has its own entry.
  for text in 0 2 3 4; do
    grep -qE "^ {7}$text {2,}[A-Z]" <<<"$out" || fail "the manual page gives no exit status $text"
  done

  # The newest changelog entry is this version.
  out=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l- -S Version 2>&1) || fail "the changelog does not parse: $out"
  [ "$out" = "$version" ] || fail "the changelog's newest entry is $out, not $version"

  # Every library the page depends on has a paragraph naming it, and every
  # licence named has its text in a paragraph of its own.
  local copyright=$doc/copyright name libraries
  head -n1 "$copyright" | grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "the copyright file is not in the machine-readable format"
  libraries=$(node -e 'const fs = require("fs");
    console.log(Object.keys(JSON.parse(fs.readFileSync(process.argv[1])).dependencies).join("\n"))' "$ui_package") ||
    fail "cannot read the page's libraries from $ui_package"
  [ -n "$libraries" ] || fail "$ui_package names no library"
  while read -r name; do
    grep -qE "^(Files:)? ui/node_modules/${name//./\\.}/\\*$" "$copyright" ||
      fail "the copyright file has no paragraph for the page's library $name"
  done <<<"$libraries"
  while read -r name; do
    awk -v want="License: $name" 'prev == "" && $0 == want { getline; if (/^ [^ ]/) found = 1 } { prev = $0 } END { exit !found }' \
      "$copyright" || fail "the copyright file names the licence $name without its text"
  done < <(sed -nE 's/^License: (.+)$/\1/p' "$copyright" | sort -u)
}
