#!/usr/bin/env bash
# Sets up (with the test tools), builds and runs every test (those
# labelled "long" when asked).
#
#   scripts/test.sh [CMAKE_ARG...]
#
# CMAKE_ARG...          given to cmake when it configures, e.g. -DVELMIRA_WERROR=ON
# BUILD_DIR             the build folder (default build)
# VELMIRA_LONG_TESTS=1  runs the cases labelled "long" too
set -euo pipefail
cd "$(dirname "$0")/.."
for arg in "$@"; do
  case $arg in
    -h|--help)
      sed -n '2,9s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
  esac
done
scripts/setup.sh --dev
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh -DVELMIRA_TESTS=ON "$@"
# The cases labelled "long" (a minute or more each) run only when
# VELMIRA_LONG_TESTS is 1; CI runs them once on its own.
skip_long=(-LE long)
[[ ${VELMIRA_LONG_TESTS:-0} == 1 ]] && skip_long=()
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j 4 --timeout 600 "${skip_long[@]}"
