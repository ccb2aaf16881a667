#!/usr/bin/env bash
# Sets up, builds and runs every test (those labelled "long" when asked).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh "$@"
# The cases labelled "long" (a minute or more each) run only when
# VELMIRA_LONG_TESTS is 1; CI runs them once on its own.
skip_long=(-LE long)
[[ ${VELMIRA_LONG_TESTS:-0} == 1 ]] && skip_long=()
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j 4 --timeout 600 "${skip_long[@]}"
