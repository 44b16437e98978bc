#!/usr/bin/env bash
# Builds the program and runs every test without a screen.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${TORVINKA_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
# The program speaks Russian whatever the locale: the tests run in the plain one.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# setup.sh installed the PostgreSQL server: the tests on it must run, not skip.
export TORVINKA_REQUIRE_PG=1
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)"
