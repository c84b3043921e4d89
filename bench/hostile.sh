#!/usr/bin/env bash
# Interrupted starts and the loopback host under abuse, at the sizes of their
# targets (about 10 minutes): 100 kills at random moments of a first start and
# 100 during the migration of a 100,000-row library left at version 6, then
# bench/loopback_abuse.mjs. Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== interrupted starts"
TOLVY_KILL_TRIALS="${TOLVY_KILL_TRIALS:-100}" TOLVY_KILL_ROWS="${TOLVY_KILL_ROWS:-100000}" \
  build/tests/migrate_kill_test --gtest_brief=1
echo "== loopback host under abuse"
TOLVY_BIN=build/tolvy node bench/loopback_abuse.mjs
