#!/usr/bin/env bash
# Builds and runs every test on a fresh Debian 12 machine: installs what is
# missing, builds, then runs the core, page and end-to-end tests through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 900
