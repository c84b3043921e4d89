#!/usr/bin/env bash
# Builds the Debian package from the build folder into a temporary folder
# and proves that
#   - it is named tolvy_<version>_<arch>.deb, with the version of the
#     application's configuration,
#   - its control fields name the package, section, a maintainer with an
#     address, a summary given once above a long description in Debian's
#     form, and the runtime libraries and GStreamer plug-ins the program
#     needs,
#   - it holds exactly the installed tree below /usr,
#   - lintian finds no error in it (its warnings are printed),
#   - its manual page renders without a warning and tells the options,
#     exit statuses and files, its changelog's newest entry is this
#     version, and its copyright file names every library the page is
#     built with,
#   - apt can resolve its dependencies here,
#   - unpacked, its program starts and serves the page, and its desktop
#     entry and AppStream data are valid.
# usage: package_check.sh CPACK BUILD_DIR CONFIG_JSON
set -uo pipefail

CPACK=$1
BUILD_DIR=$2
CONFIG=$3
WAIT_SECONDS=${TOLVY_SMOKE_WAIT:-40}

# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
begin_check package "$CONFIG"
arch=$(dpkg --print-architecture)

(cd "$BUILD_DIR" && "$CPACK" -G DEB -B "$work/out" --config "$BUILD_DIR/CPackConfig.cmake") >"$work/cpack.log" 2>&1 ||
  fail "cpack failed"
deb=$work/out/tolvy_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolvy ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = sound ] || fail "Section is $(field Section)"
contact='^[^<>]*[^<> ] <[^@<> ]+@[^@<> ]+\.[a-z]+>$'
[[ "$(field Maintainer)" =~ $contact ]] ||
  fail "the Maintainer '$(field Maintainer)' is not a name with an address"
# The summary once, then the long description: every line of it indented
# by exactly one space, " ." between paragraphs.
description=$(field Description)
summary=$(head -n1 <<<"$description")
body=$(tail -n +2 <<<"$description")
[[ -n "$summary" && -n "$body" ]] || fail "the Description lacks a summary or a long description: $description"
grep -qiF "$summary" <<<"$body" && fail "the long description repeats the summary: $description"
bad=$(grep -vE '^ ([^ ].*|\.)$' <<<"$body") && fail "long description lines not indented by one space: $bad"
depends=$(field Depends)
# One name per runtime library, as dpkg-shlibdeps finds them, and the
# plug-ins that read and play WAV files.
for dep in libc6 'libstdc\+\+6' 'libglib2\.0-0' libgtk-3-0 'libwebkit2gtk-4\.1-0' 'libsoup-3\.0-0' libsqlite3-0 \
           'libicu[0-9]+' libfftw3-single3 libbrotli1 gstreamer1\.0-plugins-base gstreamer1\.0-plugins-good; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected="./usr/bin/tolvy
./usr/share/applications/$APP_ID.desktop
./usr/share/doc/tolvy/changelog.gz
./usr/share/doc/tolvy/copyright
./usr/share/icons/hicolor/128x128/apps/$APP_ID.png
./usr/share/icons/hicolor/256x256/apps/$APP_ID.png
./usr/share/icons/hicolor/32x32/apps/$APP_ID.png
./usr/share/man/man1/tolvy.1.gz
./usr/share/metainfo/$APP_ID.metainfo.xml
./usr/share/tolvy/icons/32x32.png"
[ "$files" = "$expected" ] || fail "the package's files differ from the expected list:
$(diff <(echo "$expected") <(echo "$files"))"

# Debian's own checker: an error fails, warnings are shown. It checks the
# copyright file's machine-readable form, the changelog's and the manual
# page's compression, and the manual page itself.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1
status=$?
cat "$work/lintian.out"
[ "$status" -eq 0 ] || fail "lintian found errors in $(basename "$deb") (status $status)"

# apt resolves the package's dependencies against what this machine has.
if command -v apt-get >/dev/null; then
  apt-get install -s "$deb" >"$work/apt.log" 2>&1 || fail "apt cannot install the package: $(tail -n 20 "$work/apt.log")"
fi

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
expect_documents "$root/usr/share" "$version" "$(dirname "$CONFIG")/../ui/package.json"
expect_icon_sizes "$root/usr/share"
expect_valid_metadata "$root/usr/share" "$root/usr/bin" "$version"
expect_serving "$root/usr/bin/tolvy" "$version" "$root/usr/share/tolvy"
echo "package check: $(basename "$deb") has its fields, files, documents and dependencies, lintian finds no error in it, and its program serves"
