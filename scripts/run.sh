#!/usr/bin/env bash
# Builds and starts the application on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/tolvy "$@"
