#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are skipped; `apt-get update` runs at most once.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config ninja-build
  libsqlite3-dev nlohmann-json3-dev libicu-dev libfftw3-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libsoup-3.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # tests
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  xvfb xauth dbus-x11 chromium nodejs npm libxtst-dev sqlite3 curl
  # tests of the installed tree and the Debian package (validators, dpkg-shlibdeps, xprop,
  # Debian's package checker, the manual page's renderer)
  desktop-file-utils appstream dpkg-dev x11-utils lintian man-db groff-base
  trash-cli
  # `gio trash --list` answers trash:/// only with the gvfs daemons on a session bus
  gvfs libglib2.0-bin dbus
  # benchmarks
  libbenchmark-dev sqlite3 aubio-tools libaubio-dev sox hyperfine
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# node/npm may come from outside Debian's packages on some machines; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]} == 0)); then
  echo "install-deps: everything present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
